// The contact sheet unpack writes beside the pictures.
#include <gtest/gtest.h>

#include "workflow/unpack.h"
#include "workflow/workflow_support.h"

namespace {

TEST(Unpack, ContactSheetShowsEveryPictureAndEveryEmptyEntry) {
  Folder folder = unpack_in_memory(odd_archive());
  const Bytes& bytes = folder.at(ContactSheetName);
  std::string html(bytes.begin(), bytes.end());
  for (const auto& file : pictures_only(folder))
    EXPECT_NE(html.find("<img src=\"" + file.first + "\""), std::string::npos) << file.first;
  EXPECT_NE(html.find("entry 4 · anp: no picture"), std::string::npos);
  EXPECT_NE(html.find("entry 1 · empty: no picture"), std::string::npos);
  EXPECT_NE(html.find("entry 6 · pac · 2 pictures · sector "), std::string::npos);
  EXPECT_EQ(html.find("http"), std::string::npos) << "nothing from the network";
  EXPECT_EQ(html.find("<script"), std::string::npos);
}

}  // namespace
