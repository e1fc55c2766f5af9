/*
 * Chooses an output format from a path's extension and writes a 2D section or 3D model in it.
 * Writing by path checks the model, then writes through OutputFiles, with commit after the writes.
 * A .geo path also gets a .msh written beside it, which the script names by file name alone.
 */
#include <vemra/io/write_model.h>

#include <cctype>
#include <filesystem>

#include <karvel/model/brep.h>
#include <karvel/model/section.h>
#include <vemra/io/output_files.h>

namespace vemra::io {
namespace {

// Lowers only the text, so `end` must already be lower case, as every call here passes it.
bool ends_with(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  for (std::size_t i = 0; i < end.size(); ++i) {
    const char c = text[text.size() - end.size() + i];
    if (std::tolower(static_cast<unsigned char>(c)) != end[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<ModelFormat> model_format(const std::string& path) {
  if (ends_with(path, ".obj")) return ModelFormat::obj;
  if (ends_with(path, ".vtp")) return ModelFormat::vtp;
  if (ends_with(path, ".ts")) return ModelFormat::tsurf;
  if (ends_with(path, ".msh")) return ModelFormat::msh;
  if (ends_with(path, ".geo")) return ModelFormat::geo;
  return std::nullopt;
}

std::string gmsh_mesh_path(const std::string& geo_path) {
  // Drops the last four characters, the length of ".geo" in any case: "Model.GEO" gives
  // "Model.msh".
  return geo_path.substr(0, geo_path.size() - 4) + ".msh";
}

ModelFormat required_model_format(const std::string& path) {
  const auto format = model_format(path);
  if (!format) {
    throw InputError{path + ": the extension must be .obj, .vtp, .ts, .msh or .geo"};
  }
  return *format;
}

template <typename Model>
void check_writable(ModelFormat format, const Model& model) {
  // A surface left out would take the volumes it bounds with it.
  check_triangulated(model);
  // The .msh and .geo formats share the name checks.
  if (format == ModelFormat::msh || format == ModelFormat::geo) check_msh_names(model);
  if (format == ModelFormat::tsurf) check_tsurf_names(model);
  bool has_blocks = false;
  // A model whose dim is not 3 counts as having no blocks, so .geo refuses it.
  if constexpr (Model::dim == 3) has_blocks = model.nb_blocks() > 0;
  if (format == ModelFormat::geo && !has_blocks) {
    throw InputError{
        "gmsh script: the model has no blocks (no closed shell of surfaces): gmsh would "
        "make no tetrahedra"};
  }
}

template <typename Model>
void write_model(ModelFormat format, const Model& model, const WriteOptions& options,
                 TextWriter& out) {
  check_writable(format, model);
  // Each listed format returns after writing; a value outside them writes nothing.
  switch (format) {
    case ModelFormat::obj:
      write_obj(model, out);
      return;
    case ModelFormat::vtp:
      write_vtp(model, options.origins, options.compress, out);
      return;
    case ModelFormat::tsurf:
      write_tsurf(model, out);
      return;
    case ModelFormat::msh:
      write_msh(model, out, options.volumes);
      return;
    case ModelFormat::geo:
      write_geo(model, options.msh_file, out);
      return;
  }
}

template <typename Model>
void write_model(const std::string& path, const Model& model,
                 const WriteOptions& options) {
  const ModelFormat format = required_model_format(path);
  if (format == ModelFormat::geo) {
    const std::string msh = gmsh_mesh_path(path);
    // Script and mesh are files 0 and 1 of one OutputFiles, committed by one call.
    OutputFiles files{{path, msh}, ""};
    WriteOptions script = options;
    // E.g. "out/m.geo" names its mesh "m.msh", without the directory.
    script.msh_file = std::filesystem::path{msh}.filename().string();
    files.write(0, [&](TextWriter& out) { write_model(format, model, script, out); });
    // The mesh is written with false for volumes, whatever the options say.
    files.write(1, [&](TextWriter& out) { write_msh(model, out, false); });
    files.commit();
    return;
  }
  OutputFiles files{{path}, ""};
  files.write(0, [&](TextWriter& out) { write_model(format, model, options, out); });
  files.commit();
}

// Explicit instantiations for the two model kinds, so the templates can stay in this file.
template void check_writable(ModelFormat, const karvel::BRep&);
template void check_writable(ModelFormat, const karvel::Section&);
template void write_model(ModelFormat, const karvel::BRep&, const WriteOptions&,
                          TextWriter&);
template void write_model(ModelFormat, const karvel::Section&, const WriteOptions&,
                          TextWriter&);
template void write_model(const std::string&, const karvel::BRep&, const WriteOptions&);
template void write_model(const std::string&, const karvel::Section&,
                          const WriteOptions&);

}  // namespace vemra::io
