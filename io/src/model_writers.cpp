/*
 * Writes a model's triangulated surfaces as OBJ, VTK PolyData (.vtp), GOCAD TSurf, gmsh MSH 4.1
 * and a gmsh .geo script that merges an MSH file. The OBJ, VTP and MSH writers build a
 * ModelNumbering that gives every point one global number and each surface its mesh, so points are
 * written once and triangles refer to them. The VTP writer describes each binary array as an
 * AppendedArray whose emit function streams its bytes, either straight out or through
 * CompressedArray, so the XML header can give every array's offset before any data. MSH and geo
 * share block_shells, which groups each block's boundary surfaces into connected shells. The check
 * functions refuse names a format cannot hold, and the templates are instantiated at the end for
 * BRep and Section only.
 */
#include <vemra/io/model_writers.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <new>
#include <string>

#include <zlib.h>

#include <absl/container/flat_hash_map.h>

#include <karvel/model/brep.h>
#include <karvel/model/section.h>

#include <vemra/io/errors.h>
#include <vemra/io/model_numbering.h>
#include <vemra/io/soup.h>
#include "text_parsing.h"

namespace vemra::io {

// Every point as a v line, then per surface a g line and one f line per triangle, with 1-based
// global point numbers: a point shared by surfaces is written once and named by all of them.
template <typename Model>
void write_obj(const Model& model, TextWriter& out) {
  const ModelNumbering<Model> numbering{model};
  out << "# written by vemra-refine\n";
  for (index_t p = 0; p < numbering.nb_points(); ++p) {
    const auto xyz = numbering.point(p);
    out << "v " << xyz[0] << ' ' << xyz[1] << ' ' << xyz[2] << '\n';
  }
  for (index_t s = 0; s < numbering.surfaces().size(); ++s) {
    const auto& surface = numbering.surfaces()[s];
    const auto& name = surface.surface->name();
    // The same fallback as written_name: an unnamed surface's group is its id string.
    out << "g " << (name.empty() ? surface.surface->id().string() : name) << '\n';
    for (index_t t = 0; t < surface.mesh->nb_polygons(); ++t) {
      out << 'f';
      for (const index_t v : surface.mesh->triangle_vertices(t)) {
        // Widening to 64 bits before adding 1 keeps the largest index_t from wrapping; global
        // number 0 is written as 1.
        out << ' ' << std::uint64_t{numbering.number(s, v)} + 1;
      }
      out << '\n';
    }
  }
}

namespace {

// Bytes handed on in order; what an array emits.
using Sink = std::function<void(const void*, std::size_t)>;

// One array of the appended block: its XML attributes, its size, and a function that
// emits its bytes.
struct AppendedArray {
  // The VTK type name written in the type attribute, such as Float64 or Int32.
  std::string type;
  // Empty for the points array, which data_array then writes without a Name attribute.
  std::string name;
  // Values per tuple; NumberOfComponents is written only when this is above 1.
  int components;
  // The exact uncompressed byte count emit produces: raw output writes it as the array's UInt64
  // size header, and later arrays' offsets are summed from it, so a mismatch shifts every array
  // after this one.
  std::uint64_t bytes;
  // Called when the bytes are needed, so raw output buffers nothing and compressed output sees
  // each byte once.
  std::function<void(const Sink&)> emit;
};

// Builds the self-closing DataArray element for an array stored at `offset` in the appended block,
// in the order type, Name, NumberOfComponents, format, offset.
std::string data_array(const AppendedArray& array, std::uint64_t offset) {
  std::string xml = "<DataArray type=\"" + array.type + "\"";
  if (!array.name.empty()) xml += " Name=\"" + array.name + "\"";
  if (array.components > 1)
    xml += " NumberOfComponents=\"" + std::to_string(array.components) + "\"";
  return xml + " format=\"appended\" offset=\"" + std::to_string(offset) + "\"/>\n";
}

// An array compressed as VTK's zlib compressor writes it: blocks of 1 MiB, each
// compressed on its own; a header of the block count, the block size, the last block's
// size and each block's compressed size (UInt64), then the blocks.
class CompressedArray {
 public:
  // 1 MiB, that is 1048576 bytes of raw data per block.
  static constexpr std::size_t block_bytes = std::size_t{1} << 20;

  // Runs the array's emit once, filling raw_ and compressing it each time it reaches a full block,
  // so at most one raw block is held at a time.
  explicit CompressedArray(const AppendedArray& array) {
    raw_.reserve(block_bytes);
    array.emit([this](const void* data, std::size_t size) {
      const auto* bytes = static_cast<const unsigned char*>(data);
      while (size > 0) {
        // Splits a write across a block boundary: with 1048570 bytes held and 24 arriving, 6 fill
        // the block, it is compressed, and the other 18 start the next one.
        const std::size_t taken = std::min(size, block_bytes - raw_.size());
        raw_.insert(raw_.end(), bytes, bytes + taken);
        bytes += taken;
        size -= taken;
        if (raw_.size() == block_bytes) compress_block();
      }
    });
    // The last block's raw size: 2.5 MiB of data gives 3 blocks and 0.5 MiB; exactly 2 MiB leaves
    // raw_ empty after 2 full blocks, so the last is a full block; no data gives 0 blocks and 0.
    last_ = raw_.empty() && !sizes_.empty() ? block_bytes : raw_.size();
    // Compresses the partial tail block, if any.
    if (!raw_.empty()) compress_block();
    // Swapping with an empty vector releases the raw buffer's capacity, which clear would keep.
    std::vector<unsigned char>{}.swap(raw_);
  }
  // Eight bytes for each of the three header words and for each block's size, plus the compressed
  // data; this is what the array occupies in the appended block.
  std::uint64_t size() const { return 8 * (3 + sizes_.size()) + data_.size(); }
  // Header, block sizes, then the compressed blocks back to back, the layout size() counts.
  void write(TextWriter& out) const {
    const std::uint64_t header[3] = {sizes_.size(), block_bytes, last_};
    out.bytes(header, sizeof(header));
    out.bytes(sizes_.data(), 8 * sizes_.size());
    out.bytes(data_.data(), data_.size());
  }

 private:
  // Grows data_ by zlib's worst-case bound, compresses the raw block straight into that space at
  // the fastest level, then trims data_ to the real compressed size, which is recorded for the
  // header; any zlib failure is thrown as std::bad_alloc.
  void compress_block() {
    uLongf size = compressBound(static_cast<uLong>(raw_.size()));
    const std::size_t at = data_.size();
    data_.resize(at + size);
    if (compress2(data_.data() + at, &size, raw_.data(), static_cast<uLong>(raw_.size()),
                  Z_BEST_SPEED) != Z_OK) {
      throw std::bad_alloc{};
    }
    data_.resize(at + size);
    sizes_.push_back(size);
    raw_.clear();
  }

  // Raw bytes of the block being filled, never more than block_bytes.
  std::vector<unsigned char> raw_;
  // All compressed blocks, one after another.
  std::vector<unsigned char> data_;
  // Compressed size of each block, in order.
  std::vector<std::uint64_t> sizes_;
  // Raw size of the last block, set once all data has been emitted.
  std::uint64_t last_{0};
};

// Hands the raw bytes of one value, sizeof(T) of them, to the sink.
template <typename T>
void put(const Sink& sink, T value) {
  sink(&value, sizeof(value));
}

}  // namespace

// A single Piece with all points and one cell per triangle; cell data gives each triangle's
// surface and, when origins is given, its origin; all arrays are binary in one raw appended block,
// compressed per array when asked.
template <typename Model>
void write_vtp(const Model& model, const Origins* origins, bool compress,
               TextWriter& out) {
  const ModelNumbering<Model> numbering{model};
  const auto& surfaces = numbering.surfaces();
  const std::uint64_t nb_points = numbering.nb_points();
  const std::uint64_t nb_triangles = numbering.nb_triangles();
  // 32-bit connectivity while every index fits.
  const bool wide = 3 * nb_triangles >= (std::uint64_t{1} << 31);
  const std::string index_type = wide ? "Int64" : "Int32";
  const std::uint64_t index_bytes = wide ? 8 : 4;
  // Writes one connectivity or offset value in the width chosen above.
  const auto put_index = [wide](const Sink& sink, std::uint64_t value) {
    if (wide) {
      put(sink, static_cast<std::int64_t>(value));
    } else {
      put(sink, static_cast<std::int32_t>(value));
    }
  };
  // Three doubles per point, 24 bytes, in global numbering order.
  const AppendedArray points{"Float64", "", 3, 24 * nb_points, [&](const Sink& sink) {
                               for (index_t p = 0; p < nb_points; ++p) {
                                 for (const double value : numbering.point(p))
                                   put(sink, value);
                               }
                             }};
  // Each triangle's surface position in numbering order, listed in the same surface-then-triangle
  // order as the connectivity.
  const AppendedArray surface{
      "Int32", "surface", 1, 4 * nb_triangles, [&](const Sink& sink) {
        for (index_t s = 0; s < surfaces.size(); ++s) {
          for (index_t t = 0; t < surfaces[s].mesh->nb_polygons(); ++t)
            put(sink, std::int32_t(s));
        }
      }};
  // Dereferences origins, so it is emitted only when origins is non-null; a triangle whose surface
  // has no entry, or lies beyond its entry's length, gets NO_ID as a UInt32.
  const AppendedArray origin{
      "UInt32", "origin", 1, 4 * nb_triangles, [&](const Sink& sink) {
        for (const auto& s : surfaces) {
          const auto found = origins->find(s.surface->id());
          for (index_t t = 0; t < s.mesh->nb_polygons(); ++t) {
            const bool known = found != origins->end() && t < found->second.size();
            put(sink,
                known ? std::uint32_t{found->second[t]} : std::uint32_t{karvel::NO_ID});
          }
        }
      }};
  // Three global point numbers per triangle, surface by surface.
  const AppendedArray connectivity{
      index_type, "connectivity", 1, 3 * index_bytes * nb_triangles,
      [&](const Sink& sink) {
        for (index_t s = 0; s < surfaces.size(); ++s) {
          for (index_t t = 0; t < surfaces[s].mesh->nb_polygons(); ++t) {
            for (const index_t v : surfaces[s].mesh->triangle_vertices(t))
              put_index(sink, numbering.number(s, v));
          }
        }
      }};
  // VTK offsets give where each cell ends in the connectivity: 3, 6, 9, and so on, 3t for the t-th
  // triangle.
  const AppendedArray offsets{index_type, "offsets", 1, index_bytes * nb_triangles,
                              [&](const Sink& sink) {
                                for (std::uint64_t t = 1; t <= nb_triangles; ++t)
                                  put_index(sink, 3 * t);
                              }};
  // This order is the order of the offsets, of the data_array elements below and of the appended
  // data; the three must stay in step.
  std::vector<const AppendedArray*> arrays{&points, &surface};
  if (origins) arrays.push_back(&origin);
  arrays.push_back(&connectivity);
  arrays.push_back(&offsets);
  // Compressed, every array is ready before the header, which gives their offsets.
  std::vector<CompressedArray> compressed;
  // Compression runs every emit now and keeps all compressed arrays in memory until they are
  // written.
  if (compress) {
    for (const auto* array : arrays) compressed.emplace_back(*array);
  }
  std::vector<std::uint64_t> array_offsets;
  std::uint64_t offset = 0;
  // Raw, an array takes its 8-byte size header plus its bytes: two points make a 56-byte points
  // array, so the surface array starts at 56.
  for (std::size_t i = 0; i < arrays.size(); ++i) {
    array_offsets.push_back(offset);
    offset += compress ? compressed[i].size() : 8 + arrays[i]->bytes;
  }
  out << "<?xml version=\"1.0\"?>\n"
         "<VTKFile type=\"PolyData\" version=\"1.0\" byte_order=\"LittleEndian\" "
         "header_type=\"UInt64\""
      << (compress ? " compressor=\"vtkZLibDataCompressor\"" : "")
      << ">\n<PolyData>\n<Piece NumberOfPoints=\"" << nb_points << "\" NumberOfPolys=\""
      << nb_triangles << "\">\n<Points>\n"
      << data_array(points, array_offsets[0])
      << "</Points>\n<CellData Scalars=\"surface\">\n";
  // Walks array_offsets past the points; the origin slot exists only with origins, which shifts
  // connectivity and offsets by one.
  std::size_t next = 1;
  out << data_array(surface, array_offsets[next++]);
  if (origins) out << data_array(origin, array_offsets[next++]);
  out << "</CellData>\n<Polys>\n" << data_array(connectivity, array_offsets[next++]);
  out << data_array(offsets, array_offsets[next++])
      << "</Polys>\n</Piece>\n</PolyData>\n<AppendedData encoding=\"raw\">\n_";
  // Sends emitted bytes straight to the output, for the uncompressed case.
  const Sink to_out = [&out](const void* data, std::size_t size) {
    out.bytes(data, size);
  };
  // Writes the arrays in the same order their offsets were summed.
  for (std::size_t i = 0; i < arrays.size(); ++i) {
    if (compress) {
      compressed[i].write(out);
    } else {
      // The UInt64 byte count that header_type="UInt64" puts before each raw array.
      put(to_out, arrays[i]->bytes);
      arrays[i]->emit(to_out);
    }
  }
  // The newline follows the last array's bytes; nothing inside the appended block depends on it.
  out << "\n</AppendedData>\n</VTKFile>\n";
}

namespace {

// What a writer calls a surface or line: its name, else its id.
template <typename Component>
std::string written_name(const Component& component) {
  // An empty name falls back to the component's id string.
  return component.name().empty() ? component.id().string() : component.name();
}

}  // namespace

// One TSurf object per triangulated surface, after the names are checked; a surface with another
// kind of mesh is skipped without a word. Vertex numbers are the surface mesh's own, plus 1, so
// TRGL lines need no renumbering.
template <typename Model>
void write_tsurf(const Model& model, TextWriter& out) {
  check_tsurf_names(model);
  // The model's dimension: 2 for a section, whose points get z = 0 below.
  constexpr index_t D = Model::dim;
  for (const auto& surface : model.surfaces()) {
    const auto* mesh =
        dynamic_cast<const karvel::TriangulatedSurface<D>*>(&surface.get_mesh());
    if (!mesh) continue;
    out << "GOCAD TSurf 1\nHEADER {\nname:" << written_name(surface)
        << "\n}\nGOCAD_ORIGINAL_COORDINATE_SYSTEM\nNAME Default\nAXIS_NAME \"X\" \"Y\" "
           "\"Z\"\n"
           "ZPOSITIVE Elevation\nEND_ORIGINAL_COORDINATE_SYSTEM\nTFACE\n";
    // Where the surface touches itself, each fan has a vertex of its own at one model
    // vertex: the later ones are atoms of the first, so that a reader ties them again.
    const index_t slot = model.component_slot(surface.id());
    // Maps each model unique vertex to the first local vertex of this surface found at it.
    absl::flat_hash_map<index_t, index_t> first_at;
    for (index_t v = 0; v < mesh->nb_vertices(); ++v) {
      // A surface without a slot has no unique vertices, so each of its vertices is written as a
      // VRTX.
      const index_t unique =
          slot == karvel::NO_ID ? karvel::NO_ID : model.unique_vertex(slot, v);
      if (unique != karvel::NO_ID) {
        const auto [first, added] = first_at.emplace(unique, v);
        if (!added) {
          // An ATOM keeps its own number and points at the first vertex: if local vertices 3 and 7
          // share a unique vertex, VRTX 4 comes first and later ATOM 8 4.
          out << "ATOM " << std::uint64_t{v} + 1 << ' '
              << std::uint64_t{first->second} + 1 << '\n';
          continue;
        }
      }
      const auto& p = mesh->point(v);
      // In 3-D the third value is coordinate 2; in 2-D it is 0.
      out << "VRTX " << std::uint64_t{v} + 1 << ' ' << p.value(0) << ' ' << p.value(1)
          << ' ' << (D == 3 ? p.value(D - 1) : 0.0) << '\n';
    }
    // Each triangle by its 1-based local vertex numbers, which VRTX and ATOM lines together cover.
    for (index_t t = 0; t < mesh->nb_polygons(); ++t) {
      out << "TRGL";
      for (const index_t v : mesh->triangle_vertices(t))
        out << ' ' << std::uint64_t{v} + 1;
      out << '\n';
    }
    out << "END\n";
  }
}

namespace {

// Refuses a model with a surface or line name for which `cannot_hold` gives a reason.
template <typename Model, typename Rule>
void check_names(const Model& model, const char* format, Rule cannot_hold) {
  // Throws on the first refused name; the message quotes at most 40 bytes of it, then "...".
  const auto check = [&](const auto& component, const char* kind) {
    const std::string name = written_name(component);
    if (const char* why = cannot_hold(name)) {
      throw InputError{std::string{format} + " output: the " + kind + " name '" +
                       name.substr(0, 40) + (name.size() > 40 ? "..." : "") + "' " + why};
    }
  };
  for (const auto& surface : model.surfaces()) check(surface, "surface");
  for (const auto& line : model.lines()) check(line, "line");
  // Only a 3-D model has blocks to check.
  if constexpr (Model::dim == 3) {
    for (const auto& block : model.blocks()) check(block, "block");
  }
}

// The axis-aligned box of some meshes' points, in 3-D: a section lies at z = 0.
struct Bounds {
  // Starts inverted and infinite, so the first point sets both corners and a box with no points
  // keeps low above high.
  std::array<double, 3> low{HUGE_VAL, HUGE_VAL, HUGE_VAL},
      high{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};

  // Axes at or beyond D count as 0, so a 2-D section's box runs from z = 0 to z = 0.
  template <index_t D, typename Mesh>
  void add(const Mesh& mesh) {
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      for (index_t axis = 0; axis < 3; ++axis) {
        const double value = axis < D ? mesh.point(v).value(axis) : 0.0;
        low[axis] = std::min(low[axis], value);
        high[axis] = std::max(high[axis], value);
      }
    }
  }
  // Only axis 0 is tested: any added point makes low[0] <= high[0].
  bool empty() const { return !(low[0] <= high[0]); }
  // Squared length of the box's diagonal, 0 for an empty box: corners (0,0,0) and (3,4,0) give 25.
  double diagonal2() const {
    double sum = 0;
    for (index_t axis = 0; axis < 3 && !empty(); ++axis) {
      sum += (high[axis] - low[axis]) * (high[axis] - low[axis]);
    }
    return sum;
  }
  // As MSH entities give it; an empty box at the origin.
  void write(TextWriter& out) const {
    // An empty box is written as six zeros.
    const auto& from = empty() ? std::array<double, 3>{0, 0, 0} : low;
    const auto& to = empty() ? std::array<double, 3>{0, 0, 0} : high;
    out << from[0] << ' ' << from[1] << ' ' << from[2] << ' ' << to[0] << ' ' << to[1]
        << ' ' << to[2];
  }
};

// Each block of a 3-D model: its name and its boundary surfaces' tags (1-based, in the
// model's surface order), parted into the connected shells that bound it, the largest
// first (a block with holes has one shell for each).
struct BlockShells {
  // The block's written name: its name, else its id.
  std::string name;
  // Surface tags per shell, ascending within a shell, the outer shell first.
  std::vector<std::vector<std::uint64_t>> shells;
};

// Returns no entries for a 2-D model.
template <typename Model>
std::vector<BlockShells> block_shells(const Model& model) {
  std::vector<BlockShells> blocks;
  if constexpr (Model::dim == 3) {
    // Each surface's 1-based position in model.surfaces(); the argument is taken before insertion,
    // so the first surface gets 1.
    absl::flat_hash_map<karvel::uuid, std::uint64_t> tag;
    std::vector<double> extent;  // each surface's bounding-box diagonal, squared
    for (const auto& surface : model.surfaces()) {
      tag.emplace(surface.id(), tag.size() + 1);
      Bounds bounds;
      bounds.add<3>(surface.get_mesh());
      extent.push_back(bounds.diagonal2());
    }
    for (const auto& block : model.blocks()) {
      std::vector<std::uint64_t> bounding;
      // Only the surface boundaries of the block count; others are skipped.
      for (const auto& surface : model.boundaries(block.id())) {
        if (surface.type == karvel::ComponentType::surface)
          bounding.push_back(tag.at(surface.id));
      }
      // Sorted so rank can binary-search a tag.
      std::sort(bounding.begin(), bounding.end());
      // Surfaces of one shell meet along lines.
      std::vector<std::size_t> shell_of(bounding.size());
      for (std::size_t i = 0; i < shell_of.size(); ++i) shell_of[i] = i;
      // Finds a shell's root, halving the path on the way so later finds are shorter.
      const auto find = [&](std::size_t i) {
        while (shell_of[i] != i) i = shell_of[i] = shell_of[shell_of[i]];
        return i;
      };
      // The position of a tag in bounding, or a position whose tag differs (or the end) when the
      // block does not hold that surface.
      const auto rank = [&](std::uint64_t surface_tag) {
        return static_cast<std::size_t>(
            std::lower_bound(bounding.begin(), bounding.end(), surface_tag) -
            bounding.begin());
      };
      // All of this block's surfaces incident to a line are joined to the first one met; a line
      // touching one of them only joins nothing.
      for (const auto& line : model.lines()) {
        std::size_t first = bounding.size();
        for (const auto& incidence : model.incidences(line.id())) {
          if (incidence.type != karvel::ComponentType::surface) continue;
          const std::uint64_t t = tag.at(incidence.id);
          const std::size_t r = rank(t);
          if (r == bounding.size() || bounding[r] != t) continue;
          if (first == bounding.size()) {
            first = r;
          } else {
            shell_of[find(r)] = find(first);
          }
        }
      }
      // Numbers shells by first appearance; as bounding is sorted, shells come in order of their
      // smallest tag.
      absl::flat_hash_map<std::size_t, std::size_t> shell_index;
      BlockShells entry{written_name(block), {}};
      std::vector<double> size;
      for (std::size_t i = 0; i < bounding.size(); ++i) {
        const auto [place, added] = shell_index.try_emplace(find(i), entry.shells.size());
        if (added) {
          entry.shells.emplace_back();
          size.push_back(0);
        }
        entry.shells[place->second].push_back(bounding[i]);
        // A shell's size is the largest squared diagonal among its surfaces.
        size[place->second] = std::max(size[place->second], extent[bounding[i] - 1]);
      }
      // The outer shell is the largest: the others lie inside it.
      const auto outer = std::max_element(size.begin(), size.end()) - size.begin();
      // Only the outer shell and shell 0 trade places; the others keep their order.
      if (outer != 0) std::swap(entry.shells[0], entry.shells[outer]);
      blocks.push_back(std::move(entry));
    }
  }
  return blocks;
}

}  // namespace

// Throws on the first surface whose mesh is not a TriangulatedSurface of the model's dimension.
template <typename Model>
void check_triangulated(const Model& model) {
  for (const auto& surface : model.surfaces()) {
    if (!dynamic_cast<const karvel::TriangulatedSurface<Model::dim>*>(
            &surface.get_mesh())) {
      throw InputError{"surface '" + written_name(surface) +
                       "' is not triangulated: the files written here hold triangles"};
    }
  }
}

// A name is written between double quotes on one line of $PhysicalNames and of a geo script, hence
// the refused characters.
template <typename Model>
void check_msh_names(const Model& model) {
  check_names(model, "MSH", [](const std::string& name) -> const char* {
    if (name.find_first_of("\"\n") != std::string::npos || name.size() > 252) {
      return "holds a '\"' or a line break, or is longer than 252 bytes: gmsh would not "
             "read it as written";
    }
    return nullptr;
  });
}

// A name follows "name:" on one line of a HEADER block closed by "}", so an empty or all-blank
// name (no words) is refused too.
template <typename Model>
void check_tsurf_names(const Model& model) {
  check_names(model, "TSurf", [](const std::string& name) -> const char* {
    const auto words = split_words(name);
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    if (name.find_first_of("\n\r") != std::string::npos || words.empty() ||
        blank(name.front()) || blank(name.back()) || words.front() == "}" ||
        words.back() == "}") {
      return "has a line break, spaces at an end, or a '}' word at an end: a header's "
             "name: line would not read back as it";
    }
    return nullptr;
  });
}

template <typename Model>
void write_msh(const Model& model, TextWriter& out, bool volumes) {
  check_msh_names(model);
  const ModelNumbering<Model> numbering{model};
  const auto& surfaces = numbering.surfaces();
  std::vector<const karvel::Line<Model::dim>*> lines;
  std::uint64_t nb_line_edges = 0;
  for (const auto& line : model.lines()) {
    lines.push_back(&line);
    // Each line edge becomes a 2-node element; the total sizes the element section.
    nb_line_edges += line.mesh().nb_edges();
  }
  // Without volumes no block is computed or written, so the entity count for volumes is 0.
  const auto blocks = volumes ? block_shells(model) : std::vector<BlockShells>{};
  out << "$MeshFormat\n4.1 0 8\n$EndMeshFormat\n$PhysicalNames\n"
      << std::uint64_t{surfaces.size() + lines.size() + blocks.size()} << '\n';
  for (std::size_t s = 0; s < surfaces.size(); ++s) {
    out << "2 " << std::uint64_t{s + 1} << " \"" << written_name(*surfaces[s].surface)
        << "\"\n";
  }
  for (std::size_t l = 0; l < lines.size(); ++l) {
    out << "1 " << std::uint64_t{l + 1} << " \"" << written_name(*lines[l]) << "\"\n";
  }
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    out << "3 " << std::uint64_t{b + 1} << " \"" << blocks[b].name << "\"\n";
  }
  // Entities: each curve and surface with its bounding box and its physical tag; each
  // block a volume bounded by its surfaces (it has no elements: a mesher makes them).
  out << "$EndPhysicalNames\n$Entities\n0 " << std::uint64_t{lines.size()} << ' '
      << std::uint64_t{surfaces.size()} << ' ' << std::uint64_t{blocks.size()} << '\n';
  // Writes a mesh's bounding box as an entity gives it, in the model's dimension.
  const auto box = [&out](const auto& mesh) {
    Bounds bounds;
    bounds.add<Model::dim>(mesh);
    bounds.write(out);
  };
  for (std::size_t l = 0; l < lines.size(); ++l) {
    out << std::uint64_t{l + 1} << ' ';
    box(lines[l]->mesh());
    // One physical tag, equal to the entity's tag, and no bounding entities.
    out << " 1 " << std::uint64_t{l + 1} << " 0\n";
  }
  for (std::size_t s = 0; s < surfaces.size(); ++s) {
    out << std::uint64_t{s + 1} << ' ';
    box(*surfaces[s].mesh);
    out << " 1 " << std::uint64_t{s + 1} << " 0\n";
  }
  // All of the block's shells, outer first, are its bounding surfaces.
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    std::vector<std::uint64_t> bounding;
    for (const auto& shell : blocks[b].shells) {
      bounding.insert(bounding.end(), shell.begin(), shell.end());
    }
    // The box of its outer shell holds it.
    Bounds bounds;
    // Only the outer shell's surfaces enter the box; the inner shells lie inside it.
    for (const std::uint64_t surface : blocks[b].shells.front()) {
      bounds.add<Model::dim>(*surfaces[surface - 1].mesh);
    }
    out << std::uint64_t{b + 1} << ' ';
    bounds.write(out);
    out << " 1 " << std::uint64_t{b + 1} << ' ' << std::uint64_t{bounding.size()};
    for (const std::uint64_t surface : bounding) out << ' ' << surface;
    out << '\n';
  }
  // A line's vertices that no surface holds are nodes of the line's own entity, after the
  // surfaces' points: an element never names a node that is not written.
  std::vector<std::vector<std::uint64_t>> line_nodes(lines.size());
  // Local vertices of each line that get a node of their own in the line's entity.
  std::vector<std::vector<index_t>> own_vertices(lines.size());
  // Node tag given to a unique vertex that no surface numbered, so lines meeting at such a vertex
  // share one node.
  absl::flat_hash_map<index_t, std::uint64_t> node_of_unique;
  // New node tags follow the surfaces' points, so tags stay contiguous from 1.
  std::uint64_t nb_nodes = numbering.nb_points();
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const auto& mesh = lines[l]->mesh();
    const index_t slot = model.component_slot(lines[l]->id());
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      // A line without a slot has no unique vertices: each of its vertices gets a node of its own.
      const index_t unique =
          slot == karvel::NO_ID ? karvel::NO_ID : model.unique_vertex(slot, v);
      const index_t number =
          unique == karvel::NO_ID ? karvel::NO_ID : numbering.number_of_unique(unique);
      // A vertex that a surface holds reuses that surface's node.
      if (number != karvel::NO_ID) {
        line_nodes[l].push_back(std::uint64_t{number} + 1);
        continue;
      }
      // A vertex without a unique vertex is always new; an end iterator stands in as the place,
      // never read.
      const auto [place, added] = unique == karvel::NO_ID
                                      ? std::pair{node_of_unique.end(), true}
                                      : node_of_unique.try_emplace(unique, nb_nodes + 1);
      if (added) {
        own_vertices[l].push_back(v);
        // With 100 surface points, a line's first two vertices on no surface get tags 101 and 102.
        line_nodes[l].push_back(++nb_nodes);
      } else {
        // A unique vertex already given a node by an earlier line reuses its tag.
        line_nodes[l].push_back(place->second);
      }
    }
  }
  // One node block per surface, even an empty one, plus one per line that has vertices of its own.
  std::uint64_t node_blocks = surfaces.size();
  for (const auto& own : own_vertices) node_blocks += own.empty() ? 0 : 1;
  // Nodes: every point in the block of the surface it was numbered with.
  out << "$EndEntities\n$Nodes\n"
      << node_blocks << ' ' << nb_nodes << " 1 " << nb_nodes << '\n';
  // Per surface, its range of global points as tags then coordinates, the layout of an MSH 4.1
  // node block.
  for (std::size_t s = 0; s < surfaces.size(); ++s) {
    const auto range = numbering.numbered_with(index_t(s));
    out << "2 " << std::uint64_t{s + 1} << " 0 " << std::uint64_t{range[1] - range[0]}
        << '\n';
    for (index_t p = range[0]; p < range[1]; ++p) out << std::uint64_t{p} + 1 << '\n';
    for (index_t p = range[0]; p < range[1]; ++p) {
      const auto xyz = numbering.point(p);
      out << xyz[0] << ' ' << xyz[1] << ' ' << xyz[2] << '\n';
    }
  }
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const auto& own = own_vertices[l];
    if (own.empty()) continue;
    out << "1 " << std::uint64_t{l + 1} << " 0 " << std::uint64_t{own.size()} << '\n';
    // The tags handed out above, in the same order as own.
    for (const index_t v : own) out << line_nodes[l][v] << '\n';
    for (const index_t v : own) {
      const auto& point = lines[l]->mesh().point(v);
      // A section's nodes get z = 0.
      out << point.value(0) << ' ' << point.value(1) << ' '
          << (Model::dim == 3 ? point.value(Model::dim - 1) : 0.0) << '\n';
    }
  }
  // Elements: 3-node triangles per surface, then 2-node lines per curve.
  const std::uint64_t nb_elements = numbering.nb_triangles() + nb_line_edges;
  // One element block per surface and per line, even one without edges; tags run from 1 to
  // nb_elements.
  out << "$EndNodes\n$Elements\n"
      << std::uint64_t{surfaces.size() + lines.size()} << ' ' << nb_elements << " 1 "
      << nb_elements << '\n';
  // Element tags count up across all blocks, triangles first.
  std::uint64_t element = 0;
  for (std::size_t s = 0; s < surfaces.size(); ++s) {
    const auto& mesh = *surfaces[s].mesh;
    // Dimension 2, the surface's entity tag, gmsh element type 2 (3-node triangle), then the
    // count.
    out << "2 " << std::uint64_t{s + 1} << " 2 " << std::uint64_t{mesh.nb_polygons()}
        << '\n';
    for (index_t t = 0; t < mesh.nb_polygons(); ++t) {
      out << ++element;
      for (const index_t v : mesh.triangle_vertices(t)) {
        out << ' ' << std::uint64_t{numbering.number(index_t(s), v)} + 1;
      }
      out << '\n';
    }
  }
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const auto& mesh = lines[l]->mesh();
    // Dimension 1, the line's entity tag, gmsh element type 1 (2-node line), then the count.
    out << "1 " << std::uint64_t{l + 1} << " 1 " << std::uint64_t{mesh.nb_edges()}
        << '\n';
    for (index_t e = 0; e < mesh.nb_edges(); ++e) {
      out << ++element;
      // Each edge names the node tags chosen for the line's vertices above.
      for (const index_t v : mesh.edge_vertices(e)) out << ' ' << line_nodes[l][v];
      out << '\n';
    }
  }
  out << "$EndElements\n";
}

// Merges the MSH file and declares each block as a volume from its shells' surface loops, named by
// a physical volume; blocks come from block_shells whatever the MSH was written with.
template <typename Model>
void write_geo(const Model& model, const std::string& msh_file, TextWriter& out) {
  // The file name is written between double quotes in the Merge line.
  if (msh_file.find_first_of("\"\n") != std::string::npos) {
    throw InputError{msh_file +
                     ": a gmsh script cannot name a file with a '\"' or a line break"};
  }
  check_msh_names(model);
  out << "// The blocks of the model in \"" << msh_file
      << "\" as gmsh volumes, bounded by its triangles:\n// gmsh this.geo -3 fills each "
         "with "
         "tetrahedra.\nMerge \""
      << msh_file << "\";\n";
  // Loop numbers count up across all blocks, so no two loops share one.
  std::uint64_t loop = 0;
  const auto blocks = block_shells(model);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    std::vector<std::uint64_t> loops;
    for (const auto& shell : blocks[b].shells) {
      out << "Surface Loop(" << ++loop << ") = {";
      // The shell's surface tags, comma-separated.
      for (std::size_t i = 0; i < shell.size(); ++i) out << (i ? ", " : "") << shell[i];
      out << "};\n";
      loops.push_back(loop);
    }
    out << "Volume(" << std::uint64_t{b + 1} << ") = {";
    // The block's loops, outer shell first, make volume b + 1.
    for (std::size_t i = 0; i < loops.size(); ++i) out << (i ? ", " : "") << loops[i];
    out << "};\nPhysical Volume(\"" << blocks[b].name << "\", " << std::uint64_t{b + 1}
        << ") = {" << std::uint64_t{b + 1} << "};\n";
  }
}

// The templates are defined in this file, so only these model types can be used with them.
template void write_obj(const karvel::BRep&, TextWriter&);
template void write_obj(const karvel::Section&, TextWriter&);
template void write_vtp(const karvel::BRep&, const Origins*, bool, TextWriter&);
template void write_vtp(const karvel::Section&, const Origins*, bool, TextWriter&);
template void write_tsurf(const karvel::BRep&, TextWriter&);
template void write_tsurf(const karvel::Section&, TextWriter&);
template void write_msh(const karvel::BRep&, TextWriter&, bool);
template void write_msh(const karvel::Section&, TextWriter&, bool);
template void write_geo(const karvel::BRep&, const std::string&, TextWriter&);
template void write_geo(const karvel::Section&, const std::string&, TextWriter&);
template void check_triangulated(const karvel::BRep&);
template void check_triangulated(const karvel::Section&);
template void check_msh_names(const karvel::BRep&);
template void check_msh_names(const karvel::Section&);
template void check_tsurf_names(const karvel::BRep&);
template void check_tsurf_names(const karvel::Section&);

}  // namespace vemra::io
