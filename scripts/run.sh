#!/usr/bin/env bash
# The main job: installs what is missing, builds, then starts the service through the small
# host, which connects, prints the instance name, disconnects and reports the service's exit
# code (109 after a normal disconnect).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
exec build/bin/vorel-hello-host build/bin/VorelAvSvc
