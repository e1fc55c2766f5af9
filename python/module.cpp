// The `vemra` module: refine(), SizeGrid, read() and write(), and the library's errors
// as Python's (bad input: ValueError; out of memory: MemoryError).

#include <filesystem>
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <karvel/basic/exception.h>
#include <karvel/model/from_patches.h>
#include <vemra/remeshing/model_kind.h>

#include <vemra/io/errors.h>
#include <vemra/io/mesh_readers.h>
#include <vemra/io/write_model.h>
#include "input_arrays.h"
#include "meshio_bridge.h"
#include "refine_arrays.h"
#include "size_metrics.h"

namespace vemra::python {
namespace {

// A str or any os.PathLike.
std::string path_text(const py::object& path) {
  // os.fspath accepts a str or an os.PathLike and raises TypeError for anything else, so a bad
  // path fails before any file is touched.
  return py::module_::import("os").attr("fspath")(path).cast<std::string>();
}

// Returns (points, triangles, patches), or those and the patch names when `names` is true. The
// file is read without the GIL, then its soup is copied into new NumPy arrays with the GIL held
// again.
py::tuple read_file(const py::object& path_object, bool names) {
  const std::string path = path_text(path_object);
  // A missing file becomes Python's FileNotFoundError here, rather than reaching the reader, whose
  // input errors the module's translator turns into ValueError.
  if (!std::filesystem::exists(path)) {
    PyErr_SetString(PyExc_FileNotFoundError, (path + ": no such file").c_str());
    throw py::error_already_set();
  }
  io::Soup soup;
  {
    // Only the read itself runs without the GIL; the scope closes before the arrays below are
    // made, because creating Python objects needs it.
    py::gil_scoped_release released;
    soup = io::read_soup(path);
  }
  const auto nb_points = static_cast<py::ssize_t>(soup.points.size());
  const auto nb_triangles = static_cast<py::ssize_t>(soup.triangles.size());
  // An (n, 3) float64 array; the unchecked view skips bounds checks, which holds because both
  // loops stay inside the shape the array was made with.
  py::array_t<double> points({nb_points, py::ssize_t{3}});
  auto xyz = points.mutable_unchecked<2>();
  for (py::ssize_t p = 0; p < nb_points; ++p) {
    for (py::ssize_t axis = 0; axis < 3; ++axis)
      xyz(p, axis) = soup.points[p].value(axis);
  }
  // Corner indices go out as int64, 0-based as the soup holds them.
  py::array_t<std::int64_t> triangles({nb_triangles, py::ssize_t{3}});
  auto corners = triangles.mutable_unchecked<2>();
  for (py::ssize_t t = 0; t < nb_triangles; ++t) {
    for (py::ssize_t c = 0; c < 3; ++c) corners(t, c) = soup.triangles[t][c];
  }
  // One label per triangle; the copy writes soup.patches.size() values into nb_triangles slots, so
  // it relies on the soup giving exactly one patch per triangle.
  py::array_t<std::int64_t> patches(nb_triangles);
  std::copy(soup.patches.begin(), soup.patches.end(), patches.mutable_data());
  // Without names the tuple has the three arrays that refine() and write() take as arguments.
  if (!names) return py::make_tuple(points, triangles, patches);
  // One name per patch index; a format without names gives none.
  py::list patch_names;
  for (const auto& name : soup.patch_names) patch_names.append(name);
  return py::make_tuple(points, triangles, patches, patch_names);
}

// Builds a Section or a BRep from already checked arrays, names each surface after its label and
// writes the model. `rank` walks input.labels in step with model.surfaces(), so the k-th surface
// takes the k-th label: labels {3, 7} give surfaces named "3" and "7".
template <typename Model, index_t D>
void write_arrays(const std::string& path, const InputArrays<D>& input,
                  Model (*from_patches)(absl::Span<const karvel::Point<D>>,
                                        absl::Span<const std::array<index_t, 3>>,
                                        absl::Span<const index_t>)) {
  // The GIL is released for the whole body; the arrays were read into `input` by write_file while
  // it was still held.
  py::gil_scoped_release released;
  Model model = from_patches(input.point_span(), input.triangles, input.patches);
  // Each surface named after its label, which the groups or objects of the file keep.
  typename vemra::ModelKind<Model>::Builder builder{model};
  index_t rank = 0;
  for (const auto& surface : model.surfaces()) {
    builder.set_name({karvel::ComponentType::surface, surface.id()},
                     std::to_string(input.labels[rank++]));
  }
  io::write_model(path, model);
}

void write_file(const py::object& path_object, const py::object& points,
                const py::object& triangles, const py::object& patches) {
  const std::string path = path_text(path_object);
  io::required_model_format(path);  // before the arrays are read
  // Points with two columns choose a 2-D Section, for example shape (5, 2). Anything else,
  // including an object that is not an array at all, takes the 3-D path, where read_input<3>
  // reports what is wrong with it.
  const auto array = py::array::ensure(points);
  if (array && array.ndim() == 2 && array.shape(1) == 2) {
    write_arrays<karvel::Section, 2>(path, read_input<2>(points, triangles, patches),
                                     &karvel::section_from_patches);
  } else {
    write_arrays<karvel::BRep, 3>(path, read_input<3>(points, triangles, patches),
                                  &karvel::brep_from_patches);
  }
}

}  // namespace
}  // namespace vemra::python

PYBIND11_MODULE(vemra, module) {
  namespace py = pybind11;
  using namespace vemra::python;
  module.doc() =
      "Refines triangulated surfaces to a size, conformingly across the lines where "
      "patches meet.";
  module.attr("__version__") = VEMRA_VERSION;

  // pybind11 hands each C++ exception to this translator. The three library error types become
  // ValueError; any other exception escapes the try and goes on to pybind11's own translators,
  // which map std::bad_alloc to MemoryError.
  py::register_exception_translator([](std::exception_ptr error) {
    try {
      // A null exception_ptr must not be rethrown, so it is passed over and nothing is set.
      if (error) std::rethrow_exception(error);
    } catch (const karvel::KarvelException& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const vemra::io::InputError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const vemra::InvalidSizeError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    }
  });

  py::class_<Result>(module, "Result", "What vemra.refine returns.")
      .def_readonly("points", &Result::points, "(n, 3) float64, or (n, 2) for a section")
      .def_readonly("triangles", &Result::triangles, "(m, 3) int64, 0-based")
      .def_readonly("patches", &Result::patches,
                    "(m,) int64: the label of the input patch of each triangle")
      .def_readonly("origin", &Result::origin,
                    "(m,) int64: the input triangle that each triangle lies in")
      .def_readonly("stats", &Result::stats)
      .def("to_meshio", &to_meshio,
           "A meshio.Mesh of the result: its points and triangles, with cell data "
           "\"patch\" and \"origin\".")
      .def("__repr__", [](const Result& result) {
        // The repr reads row counts from shape(0) of the points and triangles arrays, so it
        // reports the sizes the arrays were given.
        return "<vemra.Result: " + std::to_string(result.points.shape(0)) + " points, " +
               std::to_string(result.triangles.shape(0)) + " triangles>";
      });

  // The constructor checks and copies the values, so a SizeGrid is complete and usable once Python
  // holds it.
  py::class_<SizeGrid>(module, "SizeGrid",
                       "Sizes at the nodes of a regular grid, interpolated linearly.")
      .def(
          py::init<const std::vector<double>&, const std::vector<double>&,
                   const py::object&>(),
          py::arg("origin"), py::arg("spacing"), py::arg("values"),
          "values[i, j, k] (or values[i, j]) is the size at origin + (i, j, k) * spacing")
      .def_property_readonly("origin", &SizeGrid::origin)
      .def_property_readonly("spacing", &SizeGrid::spacing)
      .def_property_readonly("shape", &SizeGrid::shape)
      .def(
          "__call__",
          [](const SizeGrid& grid, const std::vector<double>& point) {
            // grid.at reads dimension() coordinates through a raw pointer, so a point of the wrong
            // length is refused here before it is read.
            if (point.size() != grid.dimension()) {
              throw py::value_error("SizeGrid: a point has " +
                                    std::to_string(grid.dimension()) + " coordinates");
            }
            // Raises ValueError for a point outside the grid, as at() throws py::value_error.
            return grid.at(point.data());
          },
          py::arg("point"), "The size at a point inside the grid.");

  module.def(
      "refine",
      [](py::object points, py::object triangles, py::object patches, py::object size,
         bool section, std::string order, std::optional<int> threads, py::object progress,
         std::optional<double> max_triangles) {
        // The braces fill RefineArguments in its field order: points, triangles, patches, size,
        // section, order, threads, progress, max_triangles.
        return refine_arrays({std::move(points), std::move(triangles), std::move(patches),
                              std::move(size), section, std::move(order), threads,
                              std::move(progress), max_triangles});
      },
      py::arg("points"), py::arg("triangles"), py::arg("patches") = py::none(),
      py::arg("size"), py::arg("section") = false,
      py::arg("order") = RefineArguments{}.order, py::arg("threads") = py::none(),
      py::arg("progress") = py::none(), py::arg("max_triangles") = py::none(),
      R"doc(Refines the triangles until each one's longest edge is at most twice the size at
its midpoint, conformingly across the lines where patches meet.

points: (n, 3) real numbers, or (n, 2) with section=True.
triangles: (m, 3) integers, 0-based.
patches: (m,) integer label per triangle; None: one patch.
size: a number, an expression in x, y, z ("0.01 + 0.1*abs(x)"), a callable of one point
  (x, y, z) returning a number (called with the GIL taken, on one thread: slow; prefer an
  expression or a SizeGrid), or a SizeGrid.
order: "parallel" (the default: the banded order on every core, the same result on any
  number of threads), "banded" (the serial loop) or "exact" (the reference order).
threads: None for every core.
progress: callable(splits, triangles); returning False stops the refinement early (the
  result is valid and says stats["stopped"]).
max_triangles: refuse a refinement estimated, or found, to make more (default: what fits
  in half of this machine's memory).
Raises ValueError for bad input or a size that is not positive and finite where it is
evaluated, TypeError for arguments of the wrong type, MemoryError.)doc");

  module.def(
      "remesh",
      [](py::object points, py::object triangles, py::object patches, py::object size,
         bool section, int iterations, double feature_angle, std::optional<int> threads,
         py::object progress, std::optional<double> max_triangles, bool measure_distance,
         double tolerance, double gradation) {
        // remesh takes no `order`: the default order is passed in its place. The second braces
        // fill RemeshArguments in field order: iterations, feature_angle, measure_distance,
        // tolerance, gradation.
        return remesh_arrays(
            {std::move(points), std::move(triangles), std::move(patches), std::move(size),
             section, RefineArguments{}.order, threads, std::move(progress),
             max_triangles},
            {iterations, feature_angle, measure_distance, tolerance, gradation});
      },
      py::arg("points"), py::arg("triangles"), py::arg("patches") = py::none(),
      py::arg("size"), py::arg("section") = false, py::arg("iterations") = 5,
      py::arg("feature_angle") = 40.0, py::arg("threads") = py::none(),
      py::arg("progress") = py::none(), py::arg("max_triangles") = py::none(),
      py::arg("measure_distance") = false, py::arg("tolerance") = 0.0,
      py::arg("gradation") = 0.0,
      R"doc(Remeshes the patches to the size: edges about `size` long (finer and coarser
than the input), triangles near equilateral, conforming across the lines where patches
meet; corners and lines kept, edges of a patch whose triangles meet at an angle sharper
than feature_angle (degrees) kept as creases (not a scan's noise, which reaches across
less than the size). The arguments and the result are those of
refine(); result.origin is the input triangle nearest to each triangle's centroid, and
stats gives the spread (smallest, q01, median) of the angles and of edge length / size;
with measure_distance=True, stats["distance"] gives how far the output lies from the
input and the input from it ({"output_to_input": {"max", "mean"}, "input_to_output": ...}).
tolerance: a distance (0: off); where the input bends, sizes small enough to keep the
  output within about it of the input. gradation: a factor above 1 (0: off);
  neighbouring sizes differ by at most it per their own length. 3-D models only.
progress(surfaces_done, surfaces) returning False stops with a ValueError.)doc");

  // With the default names=False, read() returns the 3-tuple that refine() and write() take as it
  // is.
  module.def("read", &read_file, py::arg("path"), py::arg("names") = false,
             "Reads (points, triangles, patches) from an OBJ (each group a patch), OFF, "
             "PLY, STL or TSurf (.ts) file; patches count from 0 in the file's order. "
             "With names=True, also the name of each patch (the OBJ group, the TSurf "
             "TFACE's object), as a list.");
  module.def(
      "from_meshio", &from_meshio, py::arg("mesh"), py::arg("patches") = py::none(),
      "(points, triangles, patches) of a meshio.Mesh's triangle cells, for refine() "
      "and remesh(). patches: the name of the cell data that labels them (such as "
      "\"gmsh:physical\"), or None for one patch. Vertex, line and volume cells are "
      "left out; other surface cells (quads, polygons, second order) are refused.");
  // write_file checks the format of the path before it converts any array.
  module.def(
      "write", &write_file, py::arg("path"), py::arg("points"), py::arg("triangles"),
      py::arg("patches") = py::none(),
      "Writes a model of the patches to .obj, .vtp, .ts, .msh or .geo (a gmsh script "
      "with its .msh beside it, for a model with blocks), all or nothing; "
      "each patch is named after its label (OBJ groups, TSurf objects).");
}
