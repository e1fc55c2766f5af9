/*
 * Converts between meshio meshes and the plain arrays vemra reads. from_meshio walks the mesh's
 * cell blocks, keeps the triangle blocks, skips the types left_out names and refuses any other,
 * then concatenates the triangles in cell order into one (m, 3) int64 array, with a matching label
 * array taken from the named cell data or set to zero. to_meshio builds a meshio.Mesh with one
 * triangle block and two cell data arrays from a Result.
 */
#include "meshio_bridge.h"

#include <cstdint>
#include <vector>

#include <pybind11/numpy.h>

namespace vemra::python {
namespace {

// Cells that describe points and lines of the same model, or what lies inside the
// surfaces: not surfaces themselves.
bool left_out(const std::string& type) {
  // Only exact type names match: any other, such as "quad" or "triangle6", falls through and is
  // refused.
  for (const char* kind :
       {"vertex", "line", "line3", "tetra", "tetra10", "hexahedron", "hexahedron20",
        "hexahedron27", "wedge", "wedge15", "pyramid", "pyramid13"}) {
    if (type == kind) return true;
  }
  return false;
}

}  // namespace

py::tuple from_meshio(const py::object& mesh, const std::optional<std::string>& patches) {
  const auto points =
      py::array_t<double, py::array::c_style | py::array::forcecast>(mesh.attr("points"));
  const py::list cells = mesh.attr("cells");
  std::vector<py::array_t<std::int64_t>> triangle_blocks;
  std::vector<std::size_t> blocks;  // the index of each triangle block among the cells
  for (std::size_t b = 0; b < cells.size(); ++b) {
    const py::handle block = cells[b];
    const auto type = block.attr("type").cast<std::string>();
    if (type == "triangle") {
      triangle_blocks.push_back(
          py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>(
              block.attr("data")));
      // Kept because cell_data holds one array per cell block, left-out blocks included, so labels
      // are found by the block's place among all cells, not among the triangle blocks.
      blocks.push_back(b);
    } else if (!left_out(type)) {
      throw py::value_error("from_meshio: cells of type \"" + type +
                            "\": vemra takes triangles (split the others first)");
    }
  }
  if (triangle_blocks.empty()) throw py::value_error("from_meshio: no triangle cells");
  std::size_t total = 0;
  for (const auto& block : triangle_blocks) total += block.shape(0);
  py::array_t<std::int64_t> triangles({static_cast<py::ssize_t>(total), py::ssize_t{3}});
  py::array_t<std::int64_t> labels(static_cast<py::ssize_t>(total));
  auto* corner = triangles.mutable_data();
  auto* label = labels.mutable_data();
  py::dict cell_data = mesh.attr("cell_data");
  // Checked before any copying; the error lists every cell data key the mesh does have, or none.
  if (patches && !cell_data.contains(*patches)) {
    std::string keys;
    for (const auto& item : cell_data)
      keys += (keys.empty() ? "" : ", ") + py::str(item.first).cast<std::string>();
    throw py::value_error("from_meshio: no cell data \"" + *patches +
                          "\" (the mesh has " +
                          (keys.empty() ? std::string{"none"} : keys) + ")");
  }
  for (std::size_t i = 0; i < triangle_blocks.size(); ++i) {
    const auto& block = triangle_blocks[i];
    // Each block's shape is checked only here, after total was summed from its first axis.
    if (block.ndim() != 2 || block.shape(1) != 3) {
      throw py::value_error("from_meshio: a triangle block is not (m, 3)");
    }
    // corner and label advance together, so triangle k of the output keeps label k across blocks.
    std::copy(block.data(), block.data() + block.size(), corner);
    corner += block.size();
    if (!patches) {
      std::fill(label, label + block.shape(0), 0);
    } else {
      const py::list per_block = cell_data[py::str(*patches)];
      const auto values =
          py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>(
              per_block[blocks[i]]);
      if (values.ndim() != 1 || values.shape(0) != block.shape(0)) {
        throw py::value_error("from_meshio: cell data \"" + *patches +
                              "\" has not one value per triangle");
      }
      std::copy(values.data(), values.data() + values.size(), label);
    }
    label += block.shape(0);
  }
  return py::make_tuple(points, triangles, labels);
}

py::object to_meshio(const Result& result) {
  const py::module_ meshio = py::module_::import("meshio");
  py::list cells;
  // All triangles go out as a single triangle block.
  cells.append(py::make_tuple("triangle", result.triangles));
  // One array per cell block: there is one.
  py::list patch, origin;
  patch.append(result.patches);
  origin.append(result.origin);
  py::dict cell_data;
  cell_data["patch"] = patch;
  cell_data["origin"] = origin;
  return meshio.attr("Mesh")(result.points, cells, py::arg("cell_data") = cell_data);
}

}  // namespace vemra::python
