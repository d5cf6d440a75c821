"""vorelav: frames and audio of media files, decoded by the VorelAvSvc service process.

    import vorelav
    with vorelav.VideoReader("movie.mkv") as reader:
        print(len(reader), reader.fps, reader.shape, reader.codec_tag)
        first, last = reader[0], reader[-1]          # uint8 (height, width, 3|4), BGR or BGRA
        batch = reader.get_batch([5, 1, 3])           # (3, height, width, channels)
        samples, rate = reader.audio() or (None, 0)  # int16 (frames, channels)
        reader.times, reader.frame_rate, reader.codec  # float64 seconds per frame, Fraction, 'h264'
    with vorelav.AudioReader("song.mp3") as audio:   # audio-only files too, any length
        part = audio.read(10.0, 12.5)                 # int16 (frames, channels); dtype="float32"

Pure Python with numpy: it speaks the service's protocol over its socket and maps its shared
memory (Linux).
"""

from .audio import AudioReader
from .protocol import status_text
from .reader import ReaderClosedError, VideoReader
from .service import ServiceError, find_service, service_candidates

__all__ = [
    "VideoReader", "AudioReader", "ReaderClosedError", "ServiceError", "find_service", "service_candidates",
    "status_text",
]
