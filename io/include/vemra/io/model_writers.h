#pragma once

#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <karvel/basic/common.h>
#include <karvel/basic/uuid.h>

#include <vemra/io/errors.h>
#include <vemra/io/text_writer.h>

namespace vemra::io {

// For each surface, the number of the input triangle that each of its triangles lies in,
// as the caller numbers the input's triangles.
using Origins = absl::flat_hash_map<karvel::uuid, std::vector<karvel::index_t>>;

// A model's triangulated surfaces, streamed: every point once (a model vertex is one
// point), then the triangles of each surface.
// OBJ: one group per surface, named after it.
// VTK XML PolyData: binary appended data, zlib-compressed in blocks with `compress`; a
// cell array "surface" (the surface's index) and, with `origins`, "origin" (their
// numbers).
// NOTE: a Section is written in the plane z = 0.
template <typename Model>
void write_obj(const Model& model, TextWriter& out);
template <typename Model>
void write_vtp(const Model& model, const Origins* origins, bool compress,
               TextWriter& out);
// TSurf (ASCII): one GOCAD TSurf object per surface, named after it, with its own vertex
// numbers from 1.
template <typename Model>
void write_tsurf(const Model& model, TextWriter& out);
// gmsh MSH 4.1 (ASCII): one geometric and physical surface per surface and one curve per
// line, both named; every point once, in the block of the first surface that holds it;
// with `volumes`, each block a volume entity bounded by its surfaces and a named physical
// volume, with no elements (gmsh meshes no such volume: a script that merges the file
// makes its own, so the file it merges has none).
template <typename Model>
void write_msh(const Model& model, TextWriter& out, bool volumes = true);
// A gmsh script that merges `msh_file` (the model as write_msh writes it, beside the
// script) and makes each block a volume of surface loops (its outer shell, then its
// holes) with its physical name: `gmsh script.geo -3` fills every block with tetrahedra
// whose boundary triangles are the model's.
template <typename Model>
void write_geo(const Model& model, const std::string& msh_file, TextWriter& out);
// Refuses (InputError) a model with a surface that is not triangulated, naming it: every
// writer here writes triangles, and would leave that surface out of the file.
template <typename Model>
void check_triangulated(const Model& model);
// Refuses (InputError) a model whose surface or line names an MSH file cannot hold as
// written: gmsh ends a name at a '"' and reads no name of more than 252 bytes. Called
// before the long work where an MSH is to be written; write_msh calls it too.
template <typename Model>
void check_msh_names(const Model& model);
// The same for TSurf: a name must read back from its header's `name:` line as it is (no
// line break, no spaces at its ends, no '}' word at an end, which closes the header).
template <typename Model>
void check_tsurf_names(const Model& model);

}  // namespace vemra::io
