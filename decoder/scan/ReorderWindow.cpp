// ReorderWindow: the largest timestamps read so far, against the stream's reorder depth.
#include "decoder/scan/ReorderWindow.h"

#include <algorithm>

ReorderWindow::ReorderWindow(int depth) : m_depth(static_cast<size_t>(std::clamp(depth, 1, kMaxDepth))) {}

bool ReorderWindow::Note(int64_t pts) {
  // With depth + 1 timestamps held, the smallest of them after `pts` means all of them are.
  const bool full = m_latest.size() > m_depth;
  const bool reordered = !full || m_latest.front() <= pts;
  if (full) {
    if (pts <= m_latest.front()) return reordered;  // not among the largest
    m_latest.erase(m_latest.begin());
  }
  m_latest.insert(std::upper_bound(m_latest.begin(), m_latest.end(), pts), pts);
  return reordered;
}
