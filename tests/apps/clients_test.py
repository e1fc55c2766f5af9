"""What vemra-refine writes, read by the programs users open it with: gmsh reads every MSH,
VTK every VTP (compressed or not), meshio the OBJ and the MSH, each with the counts of the
model the tool wrote (taken from its own JSON summary and the OBJ)."""

import json
import os
import subprocess

import gmsh
import meshio
import numpy as np
import pytest
import vtk
from vtk.util.numpy_support import vtk_to_numpy

TOOL = os.environ["VEMRA_REFINE"]
DATA = os.environ["VEMRA_TEST_DATA"]

# (input, options): samples and files, refined and remeshed, 3-D and sections.
RUNS = {
    "layers": ("sample:layers", ["--size", "0.08"]),
    "section": ("sample:section", []),
    "groups": (os.path.join(DATA, "named_groups.obj"), ["--size", "0.05"]),
    "two objects": (os.path.join(DATA, "two_objects.ts"), ["--size", "0.2"]),
    "remeshed": (os.path.join(DATA, "named_groups.obj"), ["--remesh", "--size", "0.05"]),
}


def refine(tmp_path, run, extension, *extra):
    source, options = RUNS[run]
    output = str(tmp_path / ("model" + extension))
    stats = subprocess.run([TOOL, source, "-o", output, "--stats", "json", *options, *extra],
                           check=True, capture_output=True, text=True).stdout
    return output, json.loads(stats)


def obj_counts(path):
    """Points, triangles and groups of an OBJ as vemra writes it (v, f, g lines)."""
    points = triangles = 0
    groups = []
    with open(path) as obj:
        for line in obj:
            points += line.startswith("v ")
            triangles += line.startswith("f ")
            if line.startswith("g "):
                groups.append(line[2:].rstrip("\n"))
    return points, triangles, groups


@pytest.fixture(params=RUNS.keys())
def model(request, tmp_path):
    """The run's model as OBJ: its points, triangles and surface names."""
    path, stats = refine(tmp_path, request.param, ".obj")
    points, triangles, groups = obj_counts(path)
    assert triangles == stats["triangles_after"]
    return request.param, points, triangles, groups


def test_gmsh_reads_every_msh(model, tmp_path):
    run, points, triangles, groups = model
    path, _ = refine(tmp_path, run, ".msh")
    gmsh.initialize(["-noenv"])
    try:
        gmsh.option.setNumber("General.Terminal", 0)
        gmsh.open(path)
        tags, _, _ = gmsh.model.mesh.getNodes()
        assert len(tags) == points
        surfaces = gmsh.model.getEntities(2)
        assert len(surfaces) == len(groups)
        names = {}
        for dim, tag in gmsh.model.getPhysicalGroups():
            names.setdefault(dim, []).append(gmsh.model.getPhysicalName(dim, tag))
        assert names[2] == groups
        curves = gmsh.model.getEntities(1)
        assert len(names.get(1, [])) == len(curves)
        found = 0
        for dim, tag in surfaces:
            types, elements, _ = gmsh.model.mesh.getElements(dim, tag)
            assert list(types) == [2]  # three-node triangles only
            found += len(elements[0])
        assert found == triangles
    finally:
        gmsh.finalize()


def read_vtp(path):
    reader = vtk.vtkXMLPolyDataReader()
    reader.SetFileName(path)
    reader.Update()
    assert reader.GetErrorCode() == 0
    return reader.GetOutput()


@pytest.mark.parametrize("compressed", [False, True], ids=["raw", "zlib"])
def test_vtk_reads_every_vtp(model, tmp_path, compressed):
    run, points, triangles, groups = model
    path, _ = refine(tmp_path, run, ".vtp", *(["--compress"] if compressed else []))
    data = read_vtp(path)
    assert data.GetNumberOfPoints() == points
    assert data.GetNumberOfPolys() == triangles
    surface = vtk_to_numpy(data.GetCellData().GetArray("surface"))
    assert sorted(set(surface)) == list(range(len(groups)))
    origin = vtk_to_numpy(data.GetCellData().GetArray("origin"))
    assert len(origin) == triangles
    cells = vtk_to_numpy(data.GetPolys().GetConnectivityArray())
    assert cells.min() == 0 and cells.max() == points - 1


def test_vtk_reads_the_same_arrays_compressed(tmp_path):
    raw = read_vtp(refine(tmp_path / "a", "layers", ".vtp")[0])
    zlib = read_vtp(refine(tmp_path / "b", "layers", ".vtp", "--compress")[0])
    np.testing.assert_array_equal(vtk_to_numpy(raw.GetPoints().GetData()),
                                  vtk_to_numpy(zlib.GetPoints().GetData()))
    for name in ("surface", "origin"):
        np.testing.assert_array_equal(vtk_to_numpy(raw.GetCellData().GetArray(name)),
                                      vtk_to_numpy(zlib.GetCellData().GetArray(name)))


@pytest.mark.parametrize("extension", [".obj", ".msh"])
def test_meshio_reads_the_obj_and_the_msh(model, tmp_path, extension):
    run, points, triangles, groups = model
    path, _ = refine(tmp_path, run, extension)
    mesh = meshio.read(path)
    assert len(mesh.points) == points
    assert sum(len(block.data) for block in mesh.cells if block.type == "triangle") == triangles


CUBE_OBJ = """v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 0 0 1\nv 1 0 1\nv 0 1 1\nv 1 1 1
g bottom\nf 1 3 4\nf 1 4 2\ng top\nf 5 6 8\nf 5 8 7\ng south\nf 1 2 6\nf 1 6 5
g north\nf 3 7 8\nf 3 8 4\ng west\nf 1 5 7\nf 1 7 3\ng east\nf 2 4 8\nf 2 8 6
"""


@pytest.mark.parametrize("source, options, volumes", [
    ("sample:layers", ["--size", "0.15"],
     ["east lower", "east upper", "west lower", "west upper"]),
    ("cube.obj", ["--size", "0.2"], None),
    ("cube.obj", ["--size", "0.2", "--remesh"], None),
], ids=["layers", "closed part", "closed part remeshed"])
def test_gmsh_fills_every_block_with_tetrahedra_on_our_triangles(tmp_path, source, options,
                                                                 volumes):
    """The two commands of the README: vemra-refine to a .geo, then gmsh meshes each block
    with tetrahedra whose faces on the block's boundary are the model's triangles."""
    (tmp_path / "cube.obj").write_text(CUBE_OBJ)
    subprocess.run([TOOL, source, "-o", "model.geo", *options], check=True,
                   capture_output=True, cwd=tmp_path)
    gmsh.initialize(["-noenv"])
    try:
        gmsh.option.setNumber("General.Terminal", 0)
        gmsh.open(str(tmp_path / "model.geo"))
        ours = set()
        for dim, tag in gmsh.model.getEntities(2):
            types, _, nodes = gmsh.model.mesh.getElements(dim, tag)
            ours |= {tuple(sorted(t)) for t in np.asarray(nodes[0]).reshape(-1, 3)}
        gmsh.model.mesh.generate(3)
        blocks = gmsh.model.getEntities(3)
        assert len(blocks) == (len(volumes) if volumes else 1)
        for dim, tag in blocks:
            types, _, nodes = gmsh.model.mesh.getElements(dim, tag)
            assert list(types) == [4]  # four-node tetrahedra
            tetrahedra = np.asarray(nodes[0]).reshape(-1, 4)
            assert len(tetrahedra) > 0
            # Faces held by one tetrahedron of the block are on its boundary: ours.
            faces = {}
            for tet in tetrahedra:
                for leave in range(4):
                    face = tuple(sorted(np.delete(tet, leave)))
                    faces[face] = faces.get(face, 0) + 1
            boundary = {face for face, count in faces.items() if count == 1}
            assert boundary and boundary <= ours
        names = sorted(gmsh.model.getPhysicalName(3, tag)
                       for _, tag in gmsh.model.getPhysicalGroups(3))
        if volumes:
            assert names == volumes
        else:
            assert len(names) == 1
    finally:
        gmsh.finalize()
