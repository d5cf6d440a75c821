"""vorelav.dask on a LocalCluster of two worker processes: frames against the ffmpeg tool's, the
properties table with errors in their rows, services and workers killed during a run, and nothing
left once the cluster closed."""

from __future__ import annotations

import contextlib
import ctypes
import logging
import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
import pytest

distributed = pytest.importorskip("distributed")
vdask = pytest.importorskip("vorelav.dask")

import vorelav  # noqa: E402
from vorelav import protocol  # noqa: E402
from conftest import FFMPEG, RECIPES, ROOT, VIDEO, children, reference_md5, run  # noqa: E402
from test_reader import md5  # noqa: E402

PR_SET_CHILD_SUBREAPER = 36
# Every service a worker of this module started (the killed worker's included), and the workers.
SEEN_SERVICES: set[int] = set()


def worker_pids(client) -> dict[str, int]:
    return client.run(os.getpid)


def record_services(client) -> list[int]:
    """The services the workers started so far, in the order each worker started them."""
    started = client.run(lambda dask_worker: list(vdask.worker_service().started))
    SEEN_SERVICES.update(pid for pids in started.values() for pid in pids)
    return started


def state(pid: int) -> str:
    """The process's state letter ("Z" for a zombie), "" when it is gone."""
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except OSError:
        return ""


def dead(pid: int) -> bool:
    """Gone, or a zombie whose threads all ended, which its parent can reap."""
    try:
        return state(pid) in ("Z", "") and len(os.listdir(f"/proc/{pid}/task")) <= 1
    except FileNotFoundError:
        return True


def services_of(worker: int) -> list[int]:
    """The running services among the worker process's children."""
    pids = []
    for child in sorted(children(worker)):
        with contextlib.suppress(OSError):
            if os.path.basename(os.readlink(f"/proc/{child}/exe")) == protocol.SERVICE_FILE_NAME:
                pids.append(child)
    return pids


@pytest.fixture(scope="module")
def client(service):
    # Services whose worker died become this process's children, for the last test to find.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    # The workers are new interpreters: they import vorelav, and these tests' functions, by path.
    os.environ["PYTHONPATH"] = os.pathsep.join([str(ROOT / "python"), str(Path(__file__).parent),
                                                os.environ.get("PYTHONPATH", "")])
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=None, silence_logs=logging.CRITICAL)
    with distributed.Client(cluster) as client:
        yield client
    cluster.close()
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0)


@pytest.fixture(scope="module")
def long_video(tmp_path_factory) -> Path:
    """Enough frames (600) that a run of 10-frame chunks lasts well beyond one task."""
    path = tmp_path_factory.mktemp("long") / "long.mp4"
    run([*FFMPEG, "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=24", "-c:v", "libx264",
         "-preset", "ultrafast", "-g", "50", "-pix_fmt", "yuv420p", str(path)])
    return path


def test_video_array_frames_equal_the_tools_and_services_are_reused(client, media):
    before = record_services(client)
    cases = [(name, {}) for name in VIDEO] + [("h264_aac.mp4", {"numbering": "pictures"})]
    arrays = [vdask.video_array(media[name], chunk_frames=7, **options) for name, options in cases]
    for array, frames, (name, options) in zip(arrays, vdask.dask.compute(*arrays), cases):
        assert array.shape == frames.shape and array.dtype == np.uint8
        assert array.shape[3] == (4 if RECIPES[name][1] else 3), name
        assert [md5(frame) for frame in frames] == reference_md5(media[name]), (name, options)
    # One service per worker, started on its first task and kept across the tasks and files.
    after = record_services(client)
    assert all(len(pids) <= 1 for pids in after.values()), after
    assert all(after[worker][: len(pids)] == pids for worker, pids in before.items())


def test_frame_choices_go_with_each_array_not_with_the_workers_services(client, media):
    path = media["h264_aac.mp4"]
    wide = vdask.video_array(path, chunk_frames=10, pixel_format="rgb48", size=(160, 120))
    plain = vdask.video_array(path, chunk_frames=10)
    wide_frames, plain_frames = vdask.dask.compute(wide, plain)
    assert wide.dtype == wide_frames.dtype == np.uint16 and wide_frames.shape[1:] == (120, 160, 3)
    out = run([*FFMPEG, "-i", str(path), "-map", "0:v:0", "-fps_mode", "passthrough", "-vf", "scale=160:120",
               "-pix_fmt", "rgb48le", "-sws_flags", "bicubic+accurate_rnd", "-f", "framemd5", "-"])
    tool = [line.rsplit(",", 1)[1].strip() for line in out.decode().splitlines() if line and not line.startswith("#")]
    assert [md5(frame) for frame in wide_frames] == tool
    assert [md5(frame) for frame in plain_frames] == reference_md5(path)


def test_slices_and_reductions_read_only_their_frames(client, media):
    array = vdask.video_array(media["h264_aac.mp4"], chunk_frames=7)
    with vorelav.VideoReader(media["h264_aac.mp4"]) as reader:
        frames = reader[:]
    # One task reads frames 8 and 9 and nothing else.
    few = array[8:10]
    (optimised,) = vdask.dask.optimize(few)
    reads = [task for task in dict(optimised.__dask_graph__()).values()
             if isinstance(task, tuple) and task[0] is vdask.getter_nofancy]
    assert [task[2][0] for task in reads] == [slice(8, 10)]
    got = vdask.dask.compute(few, array[::5, 2:, ::-1, 0], array[::-3], array[::3].mean(axis=(1, 2)), array[-1])
    assert np.array_equal(got[0], frames[8:10])
    assert np.array_equal(got[1], frames[::5, 2:, ::-1, 0])
    assert np.array_equal(got[2], frames[::-3])
    assert np.allclose(got[3], frames[::3].mean(axis=(1, 2)))
    assert np.array_equal(got[4], frames[-1])


def test_read_frames_of_many_files(client, media):
    names = ["h264_aac.mp4", "mpeg4_bframes.avi", "alpha_png.mkv"]
    expected = {name: reference_md5(media[name]) for name in names}
    paths = [media[name] for name in names]
    cases = [(None, lambda n: list(range(n))),
             (slice(1, None, 10), lambda n: list(range(1, n, 10))),
             ([-1, 0, 3], lambda n: [n - 1, 0, 3]),
             (lambda reader: range(0, len(reader), round(reader.fps)), lambda n: list(range(0, n, 25)))]
    for frames, numbers in cases:
        results = vdask.read_frames(paths, frames=frames).compute()
        assert [[md5(f) for f in result] for result in results] == \
            [[expected[name][i] for i in numbers(len(expected[name]))] for name in names], frames
    assert vdask.read_frames(paths, frames=[0]).map(len).sum().compute() == len(paths)
    with pytest.raises(vorelav.ServiceError) as caught:
        vdask.read_frames([media["notes.txt"]]).compute()
    assert caught.value.status == protocol.E_FAIL and caught.value.path == str(media["notes.txt"])


def test_probe_reports_each_error_in_its_row_and_the_others_right(client, media, tmp_path):
    shutil.copy(media["h264_aac.mp4"], tmp_path / "good.mp4")
    shutil.copy(media["alpha_png.mkv"], tmp_path / "alpha.mkv")
    whole = media["h264_aac.mp4"].read_bytes()
    (tmp_path / "damaged.mp4").write_bytes(whole[: len(whole) // 2])  # its index was at the end
    (tmp_path / "readme.txt").write_text("not a video\n")
    (tmp_path / "folder.mkv").mkdir()
    shutil.copy(media["audio_only.m4a"], tmp_path / "song.m4a")
    paths = sorted(tmp_path.iterdir()) + [tmp_path / "missing.mp4"]
    table = vdask.probe(paths, files_per_partition=3).compute().set_index("path")
    assert list(table.index) == [str(path) for path in paths]
    errors = {
        "damaged.mp4": (protocol.E_FAIL, "not a media file the service can open"),
        "readme.txt": (protocol.E_FAIL, "not a media file the service can open"),
        "folder.mkv": (protocol.ERROR_BAD_FILE_TYPE, "not a regular file, the service refused it"),
        "song.m4a": (protocol.E_POINTER, "has no video stream"),
        "missing.mp4": (protocol.ERROR_FILE_NOT_FOUND, "No such file or directory"),
    }
    for name, (status, words) in errors.items():
        row = table.loc[str(tmp_path / name)]
        assert row["status"] == status and words in row["error"], (name, row["error"])
        assert row[["frames", "width", "height", "fps"]].isna().all(), name
    for name, audio in (("good.mp4", (2, 48000)), ("alpha.mkv", (0, 0))):
        row = table.loc[str(tmp_path / name)]
        assert row["error"] is None and row["status"] == 0, row["error"]
        with vorelav.VideoReader(tmp_path / name) as reader:
            assert (row["frames"], row["height"], row["width"], row["channels"], row["codec_tag"], row["numbering"]) == \
                (len(reader), *reader.shape, reader.codec_tag, reader.numbering)
            assert row["fps"] == pytest.approx(25.0) and row["duration"] == pytest.approx(len(reader) / 25)
        assert (row["audio_channels"], row["sample_rate"]) == audio


def kill_own_service_once(path: str, marker: str) -> np.ndarray:
    """A task that kills its worker's service while it reads, on its first try only."""
    worker = vdask.worker_service()
    with worker.reader(path) as reader:
        if not os.path.exists(marker):
            Path(marker).touch()
            os.kill(worker.service_pid, signal.SIGKILL)
        return reader[0:20]


def test_a_task_whose_service_died_fails_with_its_status_and_the_next_starts_another(client, media, tmp_path):
    path = str(media["h264_aac.mp4"])
    expected = reference_md5(media["h264_aac.mp4"])[0:20]
    with pytest.raises(vorelav.ServiceError) as caught:
        client.submit(kill_own_service_once, path, str(tmp_path / "first"), pure=False).result()
    assert caught.value.status == protocol.ERROR_BROKEN_PIPE and caught.value.path == path
    assert "died" in str(caught.value)
    # Dask's retry runs the task again on a new service of the same worker.
    frames = client.submit(kill_own_service_once, path, str(tmp_path / "second"), pure=False, retries=1).result()
    assert [md5(f) for f in frames] == expected
    # A service killed between two tasks is replaced before the next task uses it, its region's
    # name removed.
    address, idle = next((a, pid) for a, pid in client.run(lambda: vdask.worker_service().service_pid).items() if pid)
    os.kill(idle, signal.SIGKILL)
    while not dead(idle):
        time.sleep(0.01)
    frames = client.submit(kill_own_service_once, path, str(tmp_path / "first"), pure=False, workers=[address]).result()
    assert [md5(f) for f in frames] == expected
    assert not os.path.exists(f"/dev/shm/{protocol.SERVICE_FILE_NAME}.{idle}")
    record_services(client)


def test_a_closed_worker_starts_no_service(service, media):
    worker = vdask.WorkerService()
    with worker.reader(media["odd_101x10.mkv"]) as reader:
        pid = reader.service_pid
    worker.close()
    assert not os.path.exists(f"/proc/{pid}")
    with pytest.raises(vorelav.ServiceError) as caught:
        with worker.reader(media["odd_101x10.mkv"]):
            pass
    assert caught.value.status == protocol.ERROR_BROKEN_PIPE and worker.started == [pid]


@pytest.mark.parametrize("victim", ["worker", "service"])
def test_a_process_killed_during_a_run_leaves_the_result_exact(client, long_video, victim):
    with vorelav.VideoReader(long_video) as reader:
        expected = [md5(frame) for frame in reader]
    array = vdask.video_array(long_video, chunk_frames=10)
    hashes = array.map_blocks(lambda block: np.array([md5(f) for f in block], dtype=object),
                              dtype=object, drop_axis=[1, 2, 3])
    parts = hashes.to_delayed().ravel().tolist()
    futures = client.compute(parts, retries=3)
    workers = worker_pids(client)
    deadline = time.monotonic() + 60
    while not any(f.done() for f in futures) and time.monotonic() < deadline:
        time.sleep(0.01)
    # A worker that is reading, and its service.
    worker, services = next((pid, services_of(pid)) for pid in workers.values() if services_of(pid))
    SEEN_SERVICES.update(services)
    os.kill(worker if victim == "worker" else services[0], signal.SIGKILL)
    done_at_kill = sum(f.done() for f in futures)
    assert done_at_kill < len(futures), "the run ended before the kill: make the file longer"
    got = [h for part in client.gather(futures) for h in part]
    assert got == expected
    if victim == "worker":
        assert worker not in worker_pids(client).values()
    record_services(client)


def test_the_contact_sheet_example_on_the_cluster(client, media, tmp_path):
    videos, sheets = tmp_path / "videos", tmp_path / "sheets"
    videos.mkdir()
    shutil.copy(media["h264_aac.mp4"], videos / "clip.mp4")
    (videos / "notes.txt").write_text("not a video\n")
    script = ROOT / "examples" / "python" / "dask_contact_sheets.py"
    done = subprocess.run([sys.executable, str(script), str(videos), "-o", str(sheets), "--every", "0.5",
                           "--columns", "2", "--width", "80", "--scheduler", client.scheduler.address],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert done.returncode == 1, done.stderr  # one file of two could not be opened
    table = vdask.pd.read_csv(sheets / "properties.csv")
    assert list(table["path"]) == [str(videos / "clip.mp4"), str(videos / "notes.txt")]
    assert table["frames"][0] == 50 and table["status"][1] == protocol.E_FAIL
    image = pytest.importorskip("PIL.Image")
    with image.open(sheets / "clip.mp4.png") as sheet:
        # Frames 0, 12, 24, 36 and 48 of 320x240 at 80 pixels wide, two columns, a label under each.
        assert sheet.format == "PNG" and sheet.size == (2 * 80, 3 * (60 + 14))
    assert sorted(os.listdir(sheets)) == ["clip.mp4.png", "properties.csv"]
    record_services(client)


def orphaned_services() -> dict[int, str]:
    """Services among this process's children (state letter by process id): with this process a
    subreaper, the services of every worker that ended come here, also those no test saw."""
    found = {}
    for pid in children():
        with contextlib.suppress(OSError):
            if Path(f"/proc/{pid}/comm").read_text().strip() == protocol.SERVICE_FILE_NAME:
                found[pid] = state(pid)
    return found


def test_nothing_is_left_once_the_cluster_closed(client, media):
    vdask.probe([media["h264_aac.mp4"], media["odd_101x10.mkv"]], files_per_partition=1).compute()
    record_services(client)
    workers = set(worker_pids(client).values())
    assert SEEN_SERVICES, "no service was started"
    client.cluster.close()
    deadline = time.monotonic() + 10
    left = SEEN_SERVICES | workers
    while time.monotonic() < deadline:
        for pid, letter in orphaned_services().items():
            if letter == "Z":
                os.waitpid(pid, 0)  # a service whose worker was killed ends as our zombie
        left = {pid for pid in left | set(orphaned_services()) if os.path.exists(f"/proc/{pid}")}
        if not left:
            break
        time.sleep(0.05)
    assert not left, f"processes left: {sorted(left)}"
    names = {f"/dev/shm/{protocol.SERVICE_FILE_NAME}.{pid}" for pid in SEEN_SERVICES}
    assert not [name for name in names if os.path.exists(name)]


def test_the_core_module_needs_numpy_alone():
    script = (
        "import sys, importlib.abc\n"
        "class NoDask(importlib.abc.MetaPathFinder):\n"
        "    def find_spec(self, name, *args):\n"
        "        if name.split('.')[0] in ('dask', 'distributed', 'pandas'):\n"
        "            raise ModuleNotFoundError(f'No module named {name!r}', name=name)\n"
        "sys.meta_path.insert(0, NoDask())\n"
        "import vorelav\n"
        "assert vorelav.VideoReader and 'dask' not in sys.modules\n"
        "try:\n"
        "    import vorelav.dask\n"
        "except ImportError as error:\n"
        "    print(error)\n"
    )
    out = subprocess.run([sys.executable, "-c", script], check=True, stdout=subprocess.PIPE, text=True,
                         env={**os.environ, "PYTHONPATH": str(ROOT / "python")}).stdout
    assert "python3-dask python3-distributed" in out

