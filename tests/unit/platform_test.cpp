// SPDX-License-Identifier: MIT
// What the game tells of a display it cannot have: only what it checked, and DISPLAY's value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform.h"

// Sets or unsets DISPLAY for one test and puts back what it was.
class DisplayVariable : public ::testing::Test {
protected:
   void SetUp() override
   {
      const char *was = std::getenv("DISPLAY");
      had_ = was != nullptr;
      if (was)
         was_ = was;
   }
   void TearDown() override
   {
      if (had_)
         setenv("DISPLAY", was_.c_str(), 1);
      else
         unsetenv("DISPLAY");
   }
   bool had_ = false;
   std::string was_;
};

TEST_F(DisplayVariable, AnUnsetDisplayIsSaidSo)
{
   unsetenv("DISPLAY");
   EXPECT_EQ(DisplayProblem(), "DISPLAY is not set");
   setenv("DISPLAY", "", 1);
   EXPECT_EQ(DisplayProblem(), "DISPLAY is not set");
}

TEST_F(DisplayVariable, ADisplayThatDoesNotOpenIsNamed)
{
   setenv("DISPLAY", ":65000.3", 1);
   EXPECT_EQ(DisplayProblem(), "cannot open the X display \":65000.3\"");
}
