"""Builds the vemra module with the project's CMake build, for `pip install .`."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(vemra VERSION ([0-9.]+)", text).group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        # The Python that runs pip, whose NumPy and pybind11 the module is built against.
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build),
                        "-DCMAKE_BUILD_TYPE=Release", "-DVEMRA_BUILD_PYTHON=ON",
                        "-DVEMRA_BUILD_TESTS=OFF", "-DVEMRA_BUILD_BENCHMARKS=OFF",
                        "-DVEMRA_BUILD_EXAMPLES=OFF", "-DVEMRA_BUILD_TOOLS=OFF",
                        f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "vemra_python",
                        "-j", str(os.cpu_count() or 1)], check=True)
        built = next((build / "python").glob("vemra*.so"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(built, target)


setup(version=version(), packages=[], py_modules=[],
      ext_modules=[CMakeExtension("vemra")], cmdclass={"build_ext": CMakeBuild})
