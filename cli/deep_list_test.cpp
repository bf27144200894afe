// Lists of every level as Vardix, Ostrum and the catalogue read them: as they stand, deeper blocks like any other.
#include <gtest/gtest.h>

#include <string>

#include "catalog/import.h"
#include "common/cp932.h"
#include "common/testing/temp_tree.h"
#include "ostrum/engine/keyword_extraction.h"
#include "pelmak/engine/list_run.h"
#include "vardix/engine/compare_run.h"

namespace {

// Writes a text list of the folder `target` into the tree's root and returns its path. Depth 0
// brings in every level below the target, check2 keeps the extensions in the names, and with
// save_settings off the run needs no program folder. A failed run is only recorded, so the caller
// goes on with the path.
std::string WriteList(rp::testing::TempTree& tree, const std::string& target, const std::string& name) {
  pelmak::RunInput in;
  in.target_folders = {tree.Path(target)};
  in.output_folder = tree.root() + "/";
  in.output_file_name = name;
  in.form = pelmak::OutputForm::Txt;
  in.check2 = true;
  in.save_settings = false;
  in.depth = 0;
  EXPECT_EQ(pelmak::RunListCreation(in).status, rp::RunStatus::Succeeded);
  return tree.Path(name);
}

TEST(DeepList, VardixAndOstrumReadItAsItStands) {
  rp::testing::TempTree tree;
  tree.File("one/top.txt", "a");
  tree.File("one/photos/2024/夏/beach.jpg", "ccc");
  tree.File("one/photos/2024/x.jpg", "dddd");
  tree.File("two/a/b/beach.jpg", "z");
  tree.File("two/other.txt", "q");
  const std::string first = WriteList(tree, "one", "one.txt");
  const std::string second = WriteList(tree, "two", "two.txt");
  // The size is right-aligned in eight columns: seven spaces before 3, where 512 has five.
  const std::string deep_line = ":       3Byte  *  beach.jpg\r\n";
  ASSERT_NE(
      rp::DecodeCp932(tree.Read("one.txt"))
          .find("one/photos/2024/夏　フォルダ数：0　ファイル数:1\r\n" + std::string(60, '/') + "\r\n" + deep_line),
      std::string::npos);

  // Each entry must turn up in exactly one mode: beach.jpg in BothLists, top.txt in FirstListOnly.
  for (const vardix::Mode mode : {vardix::Mode::BothLists, vardix::Mode::FirstListOnly}) {
    vardix::CompareInput in;
    in.first_list = first;
    in.second_list = second;
    in.output_folder = tree.root() + "/";
    in.output_file_name = "compared.txt";
    in.mode = mode;
    ASSERT_EQ(vardix::CompareLists(in).status, rp::RunStatus::Succeeded);
    const std::string out = rp::DecodeCp932(tree.Read("compared.txt"));
    // The name three levels down is found in the other list three levels down.
    EXPECT_EQ(out.find(deep_line) != std::string::npos, mode == vardix::Mode::BothLists) << out;
    EXPECT_EQ(out.find("*  top.txt") != std::string::npos, mode == vardix::Mode::FirstListOnly) << out;
  }

  // The whole output is compared, so the headers of one, photos and 2024 must not appear, as no
  // line of theirs holds the keyword.
  ASSERT_EQ(ostrum::ExtractKeywordLines(first, "beach", tree.Path("extracted.txt")).status, rp::RunStatus::Succeeded);
  EXPECT_EQ(rp::DecodeCp932(tree.Read("extracted.txt")), std::string(60, '/') +
                                                             "\r\none/photos/2024/夏　フォルダ数：0　ファイル数:1\r\n" +
                                                             std::string(60, '/') + "\r\n" + deep_line + "\r\n");
}

// The catalogue's import takes each deeper block as its folder's contents.
TEST(DeepList, TheCatalogueImportsItAsATree) {
  rp::testing::TempTree tree;
  tree.File("one/top.txt", "a");
  tree.File("one/photos/2024/夏/beach.jpg", "ccc");
  tree.File("one/photos/2024/x.jpg", "dddd");
  const catalog::ImportResult imported = catalog::ImportLists({WriteList(tree, "one", "one.txt")});
  ASSERT_EQ(imported.failure, "");
  // Returns a pointer into the node's own children, valid while `imported` lives, or nullptr when
  // no child has that name.
  auto child = [](const catalog::TreeNode& node, const std::string& name) -> const catalog::TreeNode* {
    for (const catalog::TreeNode& c : node.children)
      if (c.name == name) return &c;
    return nullptr;
  };
  const catalog::TreeNode* node = &imported.root;
  for (const char* name : {"photos", "2024", "夏", "beach.jpg"}) {
    node = child(*node, name);
    // Stops the test before the next step would follow a null pointer.
    ASSERT_NE(node, nullptr) << name;
  }
  EXPECT_EQ(node->size_text, "3Byte");
  ASSERT_NE(child(imported.root, "top.txt"), nullptr);
  // The two are the folder 夏 and the file x.jpg; the walk above has shown that photos and 2024
  // exist.
  EXPECT_EQ(child(*child(imported.root, "photos"), "2024")->children.size(), 2u);
}

}  // namespace
