/*
 * Lists a temporary folder holding a name with invalid bytes and checks the names and size that
 * reach the record.
 */
#include "pelmak/engine/folder_listing.h"

#include <gtest/gtest.h>
#include "common/testing/temp_tree.h"
#include "pelmak/engine/testing/listed.h"

namespace pelmak {
namespace {

using namespace pelmak::testing;  // the listing helpers

TEST(FolderListing, InvalidUtf8NamesAreShownWithReplacementCharacters) {
  rp::testing::TempTree tree;
  tree.File("bad\xff\xfe.txt", "abcd");
  tree.File("ok.txt");
  Listed l = List(tree.root());
  ASSERT_FALSE(l.failure);
  // FF and FE each become a U+FFFD of their own, EF BF BD.
  EXPECT_EQ(FileNames(l.record), (std::vector<std::string>{"bad\xEF\xBF\xBD\xEF\xBF\xBD.txt", "ok.txt"}));
  EXPECT_EQ(l.record.files[0].size, 4);
}

}  // namespace
}  // namespace pelmak
