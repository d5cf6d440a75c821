/*
 * Shows the progress of a job as text. Update stores the count and draws only when enough time has
 * passed since the last drawing; Finish draws the final state once, and the destructor calls it
 * too. Line builds the text from its arguments alone, while Draw adds the elapsed time and the
 * terminal control codes.
 */
#include "host/ProgressBar.h"

#include <algorithm>
#include <cmath>

#include "host/Terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

// Redraws at most this often: 10 a second on a terminal, one plain line a second otherwise.
constexpr auto kBarInterval = std::chrono::milliseconds(100);
constexpr auto kLineInterval = std::chrono::seconds(1);
constexpr int kBarWidth = 30;

// Rounds to whole seconds first, so 59.6 gives 1:00; 3725 gives 1:02:05.
std::string ClockText(double seconds) {
  const long total = std::lround(seconds);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

}  // namespace

// The last drawing counts as made at the start, so a job shorter than one interval shows only its
// final line.
ProgressBar::ProgressBar(std::string label, std::string unit, int64_t total, Mode mode, std::FILE* out)
    : m_label(std::move(label)), m_unit(std::move(unit)), m_total(total), m_mode(mode), m_out(out),
      m_start(Clock::now()), m_lastDraw(m_start) {}

ProgressBar::~ProgressBar() { Finish(); }

ProgressBar::Mode ProgressBar::ModeFor(bool quiet) {
  if (quiet) return Mode::Quiet;
  return host::IsTerminal(stderr) ? Mode::Bar : Mode::Lines;
}

std::string ProgressBar::Line(const std::string& label, const std::string& unit, int64_t done,
                              int64_t total, double seconds, bool withBar) {
  std::string line = label + ": ";
  if (withBar && total > 0) {
    // 50 of 100 fills 50 * 30 / 100 = 15 places. The minimum keeps the bar at its width when done
    // passes the total, so the count of dashes cannot go below 0.
    const int filled = static_cast<int>(std::min<int64_t>(kBarWidth, done * kBarWidth / total));
    // Appended piece by piece: g++ 12 takes "[" + std::string(...) at -O3 for an overlapping copy.
    line += '[';
    line.append(filled, '#');
    line.append(kBarWidth - filled, '-');
    line += "] ";
  }
  line += std::to_string(done);
  if (total > 0) {
    line += '/';
    line += std::to_string(total);
  }
  line += " " + unit;
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
  char text[64];
  std::snprintf(text, sizeof text, ", %.1f %s/s", rate, unit.c_str());
  line += text;
  // 30 of 120 after 10 seconds is 3 a second, so the 90 to go take 0:30. A rate of 0 gives no
  // estimate, which also avoids dividing by it.
  if (total > 0 && done < total && rate > 0) {
    line += ", " + ClockText(static_cast<double>(total - done) / rate) + " left";
  } else if (total > 0 && done >= total) {
    line += ", " + ClockText(seconds) + " taken";
  }
  return line;
}

void ProgressBar::Update(int64_t done) {
  // Stored before the checks below, so that Finish shows the newest count even if this call draws
  // nothing.
  m_done = done;
  if (m_mode == Mode::Quiet || m_finished) return;
  const auto now = Clock::now();
  if (now - m_lastDraw < (m_mode == Mode::Bar ? kBarInterval : kLineInterval)) return;
  m_lastDraw = now;
  Draw(false);
}

void ProgressBar::Finish() {
  if (m_finished) return;
  // Set in quiet mode as well; from here on a second Finish returns at once and Update no longer
  // draws.
  m_finished = true;
  if (m_mode != Mode::Quiet) Draw(true);
}

void ProgressBar::Draw(bool final) {
  const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
  const std::string line = Line(m_label, m_unit, m_done, m_total, seconds, m_mode == Mode::Bar);
  if (m_mode == Mode::Bar) {
    // Clear to the end of the line so that a shorter line leaves nothing behind.
    std::fprintf(m_out, "\r%s\033[K%s", line.c_str(), final ? "\n" : "");
  } else {
    std::fprintf(m_out, "%s\n", line.c_str());
  }
  // The redrawn bar has no line end, so a buffered stream could hold it back without this.
  std::fflush(m_out);
}
