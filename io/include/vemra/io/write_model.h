#pragma once

// Writing a model to a file, its format named by the path's extension: the one place
// where an extension chooses a writer.

#include <optional>
#include <string>

#include <vemra/io/errors.h>
#include <vemra/io/model_writers.h>
#include <vemra/io/text_writer.h>

namespace vemra::io {

enum class ModelFormat { obj, vtp, tsurf, msh };

// The model format that a path's extension names, in any case (".obj", ".vtp", ".ts",
// ".msh"); none for any other.
std::optional<ModelFormat> model_format(const std::string& path);
// The same, where a model is to be written: throws InputError naming the path for any
// other extension.
ModelFormat required_model_format(const std::string& path);

struct WriteOptions {
  // VTK XML only: for each surface, the number of the input triangle that each of its
  // triangles lies in (cell array "origin").
  const Origins* origins{nullptr};
  // VTK XML only: the appended data zlib-compressed in blocks.
  bool compress{false};
};

// Refuses (InputError) a model whose surface or line names `format` cannot hold as
// written; call it before long work whose result is to be written.
template <typename Model>
void check_names_for(ModelFormat format, const Model& model);

// Streams the model in `format`; names it cannot hold are refused first.
template <typename Model>
void write_model(ModelFormat format, const Model& model, const WriteOptions& options,
                 TextWriter& out);

// Writes the model to `path`, all or nothing (see OutputFiles). Throws InputError naming
// the path for an extension that names no model format, a path that cannot be written,
// or names the format cannot hold.
template <typename Model>
void write_model(const std::string& path, const Model& model,
                 const WriteOptions& options = {});

}  // namespace vemra::io
