// Progress of a long job on standard error: a bar redrawn in place on a terminal (done, rate,
// time left), plain lines otherwise, nothing when quiet.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

class ProgressBar {
 public:
  enum class Mode { Bar, Lines, Quiet };

  // `unit` names what is counted ("frames", "MB"); a total of 0 shows no bar and no time left.
  ProgressBar(std::string label, std::string unit, int64_t total, Mode mode, std::FILE* out = stderr);
  // Finishes the display if Finish has not run.
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // The mode for standard error: the bar on a terminal, lines otherwise, quiet when asked.
  static Mode ModeFor(bool quiet);

  void Update(int64_t done);
  // For jobs whose size is learned on the way.
  void SetTotal(int64_t total) { m_total = total; }
  // Draws the final state and ends the line.
  void Finish();

  // One display line for a state, as drawn (without the bar's carriage return).
  static std::string Line(const std::string& label, const std::string& unit, int64_t done,
                          int64_t total, double seconds, bool withBar);

 private:
  void Draw(bool final);

  std::string m_label;
  std::string m_unit;
  int64_t m_total;
  Mode m_mode;
  std::FILE* m_out;
  int64_t m_done = 0;
  bool m_finished = false;
  std::chrono::steady_clock::time_point m_start;
  std::chrono::steady_clock::time_point m_lastDraw;
};
