// The temporary files an interruption removes: a fixed table of lock-free slots, filled by the
// writers and emptied by the interruption handler of either system (host/*/Terminal.cpp).
#include "host/InterruptFiles.h"

#include <atomic>
#include <cstring>

#include "host/Terminal.h"

namespace host {
namespace {

// A file slot goes Free -> Filling -> Armed (its name registered), Armed -> Creating -> Armed while
// the file is being made, and back to Free once it has been renamed or removed. The handler takes
// every slot for good (Handled), after waiting for a creation in progress: a file is then either
// removed by the handler, or never made.
enum FileState : int { kFileFree = 0, kFileFilling = 1, kFileArmed = 2, kFileCreating = 3, kFileHandled = 4 };
// How long the handler waits for a file being made (a hung file system must not hold it).
constexpr int kCreationWaitMs = 200;

struct FileSlot {
  std::atomic<int> state{kFileFree};
  char path[kMaxInterruptPath] = {};
};

FileSlot g_files[kMaxInterruptFiles];
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

}  // namespace

void MarkInterrupted() { g_interrupted.store(true); }

bool Interrupted() { return g_interrupted.load(); }

int AddInterruptFile(const char* path) {
  if (g_interrupted.load()) return kInterruptedSlot;
  const size_t length = path ? std::strlen(path) : 0;
  if (length == 0 || length >= kMaxInterruptPath) return -1;
  for (int slot = 0; slot < kMaxInterruptFiles; ++slot) {
    FileSlot& file = g_files[slot];
    int free = kFileFree;
    if (!file.state.compare_exchange_strong(free, kFileFilling)) continue;
    std::memcpy(file.path, path, length + 1);
    int filling = kFileFilling;
    // The handler may have taken the slot meanwhile: then nothing is to be made any more.
    return file.state.compare_exchange_strong(filling, kFileArmed) ? slot : kInterruptedSlot;
  }
  // No free slot: too many files at once, or the handler has taken them all.
  return g_interrupted.load() ? kInterruptedSlot : -1;
}

bool CreateInterruptFile(int slot, const std::function<bool()>& create) {
  if (slot == kInterruptedSlot) return false;
  if (slot < 0 || slot >= kMaxInterruptFiles) return !g_interrupted.load() && create();
  std::atomic<int>& state = g_files[slot].state;
  int armed = kFileArmed;
  if (!state.compare_exchange_strong(armed, kFileCreating)) return false;  // interrupted
  const bool made = create();
  state.store(kFileArmed);  // the handler never takes a slot that is being created
  return made;
}

void RemoveInterruptFile(int slot) {
  if (slot < 0 || slot >= kMaxInterruptFiles) return;
  int armed = kFileArmed;
  g_files[slot].state.compare_exchange_strong(armed, kFileFree);
}

void RemoveInterruptFiles(void (*remove)(const char* path), void (*waitOneMs)()) {
  for (auto& file : g_files) {
    int state = file.state.load();
    for (int waited = 0; state == kFileCreating && waited < kCreationWaitMs; ++waited) {
      waitOneMs();
      state = file.state.load();
    }
    while (!file.state.compare_exchange_weak(state, kFileHandled)) {
    }
    if (state == kFileArmed || state == kFileCreating) remove(file.path);
  }
}

}  // namespace host
