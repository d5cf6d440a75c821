// The class-library stand-ins: string Format, VARIANT, the per-process initialisation.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#endif

#include <string>

#include "platform/CString.h"
#include "platform/Variant.h"
#include "platform/WinApp.h"

namespace {

TEST(CString, FormatReplacesTheContents) {
  CString text("old");
  text.Format("%s.%d", "VorelAvSvc", 368);
  EXPECT_STREQ(text, "VorelAvSvc.368");
  // The result is 5000 characters plus the two brackets, 5002, so a Format that cut its output at
  // a smaller fixed buffer would fail here.
  const std::string longWord(5000, 'w');
  text.Format("<%s>", longWord.c_str());
  EXPECT_EQ(text.GetLength(), 5002);
  EXPECT_EQ(text.str(), "<" + longWord + ">");
  text.Format("%s", "");
  EXPECT_TRUE(text.IsEmpty());
}

TEST(Variant, ClearLeavesAByReferenceTargetAlone) {
  int16_t samples[2] = {1, 2};
  VARIANT v;
  v.vt = VT_BYREF | VT_I2;
  v.piVal = samples;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(v.byref, nullptr);
  EXPECT_EQ(samples[1], 2);

  // An unknown type makes VariantClear fail and leave vt as it was. VariantInit resets the same
  // variant without regard to what it held.
  v.vt = 0x0FFF;  // no type this system knows
  EXPECT_EQ(VariantClear(&v), static_cast<HRESULT>(0x80020008u));
  EXPECT_EQ(v.vt, 0x0FFF);
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(WinApp, InitialisationIgnoresSigpipe) {
  CWinApp app;
  ASSERT_TRUE(AfxWinInit(nullptr, nullptr, "", 0));
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no SIGPIPE";
#else
  struct sigaction current {};
  // A null new action only reads the current one, so the check does not alter what it checks.
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_IGN);
  // Under the default action this signal would end the test process.
  EXPECT_EQ(raise(SIGPIPE), 0);  // the process goes on
#endif
}

}  // namespace
