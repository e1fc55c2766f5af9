#pragma once

// vemra.from_meshio and Result.to_meshio: any format meshio reads or writes reaches
// vemra as arrays. meshio is imported when called: the module does not need it.

#include <optional>
#include <string>

#include <pybind11/pybind11.h>

#include "refine_arrays.h"

namespace vemra::python {

namespace py = pybind11;

// (points, triangles, patches) of a meshio.Mesh's triangle cells; `patches` names the
// cell data that labels them ("gmsh:physical"), or none for one patch. Vertex, line and
// volume cells are left out; other surface cells (quads, polygons, second order) are
// refused, as is a mesh without triangles.
py::tuple from_meshio(const py::object& mesh, const std::optional<std::string>& patches);

// A meshio.Mesh of the result: its points, its triangles, and cell data "patch" and
// "origin".
py::object to_meshio(const Result& result);

}  // namespace vemra::python
