#pragma once

// Writing a model to a file, its format named by the path's extension: the one place
// where an extension chooses a writer.

#include <optional>
#include <string>

#include <vemra/io/errors.h>
#include <vemra/io/model_writers.h>
#include <vemra/io/text_writer.h>

namespace vemra::io {

// A gmsh script (.geo) comes with the MSH it merges, beside it: see gmsh_mesh_path.
enum class ModelFormat { obj, vtp, tsurf, msh, geo };

// The model format that a path's extension names, in any case (".obj", ".vtp", ".ts",
// ".msh", ".geo"); none for any other.
std::optional<ModelFormat> model_format(const std::string& path);
// The same, where a model is to be written: throws InputError naming the path for any
// other extension.
ModelFormat required_model_format(const std::string& path);

// The MSH that a gmsh script at `geo_path` merges: the same path ending in .msh.
std::string gmsh_mesh_path(const std::string& geo_path);

struct WriteOptions {
  // VTK XML only: for each surface, the number of the input triangle that each of its
  // triangles lies in (cell array "origin").
  const Origins* origins{nullptr};
  // VTK XML only: the appended data zlib-compressed in blocks.
  bool compress{false};
  // gmsh script only: the MSH file it merges, as the script names it (beside it).
  std::string msh_file;
  // MSH only: each block a volume entity; not in the MSH a gmsh script merges.
  bool volumes{true};
};

// Refuses (InputError) a model that `format` cannot hold as it is: a surface that is not
// triangulated, names it cannot write (MSH, TSurf), or, for a gmsh script, a model
// without blocks (gmsh would mesh nothing). Call it before long work whose result is to
// be written.
template <typename Model>
void check_writable(ModelFormat format, const Model& model);

// Streams the model in `format`; what it cannot hold is refused first.
template <typename Model>
void write_model(ModelFormat format, const Model& model, const WriteOptions& options,
                 TextWriter& out);

// Writes the model to `path`, all or nothing (see OutputFiles); a gmsh script with its
// MSH beside it. Throws InputError naming the path for an extension that names no model
// format or a path that cannot be written, and InputError for what the format cannot
// hold (see check_writable).
template <typename Model>
void write_model(const std::string& path, const Model& model,
                 const WriteOptions& options = {});

}  // namespace vemra::io
