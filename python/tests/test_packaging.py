"""The module as pip installs it, and where it finds the service: $VORELAV_SERVICE, beside the
package, the install tree's bin, a source checkout's build/bin, PATH; and the places named when
it finds none."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import ROOT

PYTHON = "/usr/bin/python3"  # Debian's, with its setuptools: what `pip install ./python` builds with


def find_service_in(package_parent: Path, env: dict[str, str], python: str = sys.executable) -> subprocess.CompletedProcess:
    """find_service() in a fresh interpreter that imports vorelav from `package_parent`."""
    code = "import vorelav; print(vorelav.find_service())"
    return subprocess.run([python, "-c", code], env={**env, "PYTHONPATH": str(package_parent)}, cwd="/",
                          capture_output=True, text=True, timeout=60)


def bare_env(path: str = "/usr/bin:/bin") -> dict[str, str]:
    return {key: value for key, value in os.environ.items() if key not in ("VORELAV_SERVICE", "PYTHONPATH")} | {"PATH": path}


def copy_package(to: Path) -> Path:
    shutil.copytree(ROOT / "python" / "vorelav", to / "vorelav", ignore=shutil.ignore_patterns("__pycache__"), dirs_exist_ok=True)
    return to


def test_the_service_is_found_where_the_docs_say(service, tmp_path):
    # layout: (folders and files made under tmp_path, where the package goes, the service found)
    layouts = {
        "beside the package": (["pkg/vorelav/VorelAvSvc"], "pkg", "pkg/vorelav/VorelAvSvc"),
        "install tree": (["usr/bin/VorelAvSvc"], "usr/lib/python3/dist-packages", "usr/bin/VorelAvSvc"),
        "checkout": (["src/CMakeLists.txt", "src/python/CMakeLists.txt", "src/build/bin/VorelAvSvc"], "src/python",
                     "src/build/bin/VorelAvSvc"),
        "PATH": (["tools/VorelAvSvc"], "lone", "tools/VorelAvSvc"),
    }
    for name, (files, package, found) in layouts.items():
        base = tmp_path / name.replace(" ", "_")
        for file in files:
            (base / file).parent.mkdir(parents=True, exist_ok=True)
            if file.endswith("VorelAvSvc"):
                os.symlink(service, base / file)
            else:
                (base / file).write_text("")
        copy_package(base / package)
        result = find_service_in(base / package, bare_env(f"{base / 'tools'}:/usr/bin:/bin"))
        assert result.returncode == 0, (name, result.stderr)
        assert result.stdout.strip() == str(base / found), name
    # $VORELAV_SERVICE wins over every place.
    env = bare_env() | {"VORELAV_SERVICE": "/elsewhere/VorelAvSvc"}
    assert find_service_in(tmp_path / "beside_the_package" / "pkg", env).stdout.strip() == "/elsewhere/VorelAvSvc"


def test_without_a_service_the_error_names_every_place_looked_in(tmp_path):
    (tmp_path / "src" / "python").mkdir(parents=True)
    (tmp_path / "src" / "CMakeLists.txt").write_text("")
    (tmp_path / "src" / "python" / "CMakeLists.txt").write_text("")
    copy_package(tmp_path / "src" / "python")
    code = ("import vorelav\ntry:\n    vorelav.VideoReader('/dev/null')\nexcept vorelav.ServiceError as e:\n"
            "    print(hex(e.status)); print(e)")
    result = subprocess.run([sys.executable, "-c", code], env=bare_env() | {"PYTHONPATH": str(tmp_path / "src" / "python")},
                            capture_output=True, text=True, timeout=60)
    status, message = result.stdout.splitlines()
    assert status == "0x80070002", result.stderr
    for place in ("$VORELAV_SERVICE", str(tmp_path / "src" / "python" / "vorelav" / "VorelAvSvc"),
                  str(tmp_path / "src" / "build" / "bin" / "VorelAvSvc"), "PATH"):
        assert place in message, place


HAS_PIP = "import importlib.util as u, sys; sys.exit(not all(u.find_spec(m) for m in ('pip', 'setuptools', 'venv')))"


@pytest.mark.skipif(subprocess.run([PYTHON, "-c", HAS_PIP]).returncode != 0,
                    reason="Debian's python3 lacks pip, setuptools or venv")
def test_pip_installs_the_module_offline_with_its_types(service, tmp_path):
    source = tmp_path / "source"
    shutil.copytree(ROOT / "python", source, ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info", "tests"))
    venv = tmp_path / "venv"
    subprocess.run([PYTHON, "-m", "venv", "--system-site-packages", "--without-pip", str(venv)], check=True)
    python = str(venv / "bin" / "python")
    subprocess.run([python, "-m", "pip", "install", "-q", "--no-index", "--no-build-isolation", str(source)],
                   check=True, env=bare_env(), timeout=240)
    installed = venv / "lib" / f"python{sys.version_info.major}.{sys.version_info.minor}" / "site-packages" / "vorelav"
    assert (installed / "py.typed").is_file() and (installed / "reader.py").is_file()
    # The installed module finds the service in the venv's bin folder, as in an install tree.
    os.symlink(service, venv / "bin" / "VorelAvSvc")
    result = subprocess.run([python, "-c", "import vorelav; print(vorelav.__file__); print(vorelav.find_service())"],
                            env=bare_env(), cwd="/", capture_output=True, text=True, timeout=60)
    assert result.stdout.split() == [str(installed / "__init__.py"), str(venv / "bin" / "VorelAvSvc")], result.stderr
