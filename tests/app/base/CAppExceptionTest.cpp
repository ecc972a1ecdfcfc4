#include "app/base/CAppException.h"

#include <gtest/gtest.h>

#include <string>

TEST(CAppExceptionTest, TheReportIsHandedOutEveryTime)
{
  const CAppException first("CMesh.cpp", 12, "linux");
  const std::string report = first.Msg();
  EXPECT_EQ(report.rfind("Begin program exception TalvoUV  0.3.33 ", 0), 0u);
  const std::string advice = "\n\n\nSave your work in a new file and reload with \"Load UV\" mode\n\n"
                             "Sorry for inconveniences.\n";
  EXPECT_NE(report.find(advice), std::string::npos);
  EXPECT_EQ(report.back(), '\n');
  // The thrower's fields stay out of the report.
  EXPECT_EQ(report.find("CMesh.cpp"), std::string::npos);
  EXPECT_EQ(CAppException::LastException(), report);
  // A second identical failure still tells the user what to do.
  EXPECT_EQ(CAppException("CMesh.cpp", 12, "linux").Msg(), report);
  EXPECT_EQ(first.GetLine(), 12);
}
