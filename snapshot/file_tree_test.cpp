/*
 * Exercises the tree through its public calls: paths, duplicate checks, removal, clearing and
 * index errors. Entries created with new and a parent belong to that parent, so a test deletes one
 * only to check its removal, and the root on the stack destroys the rest at the end of the test.
 * Error messages with Croatian letters are compared in their Windows-1250 form.
 */
#include "snapshot/file_tree.h"
#include "platform/cp1250_literal.h"

#include <gtest/gtest.h>

namespace zelmora {
namespace {

TEST(FileTree, RootIsABackslashAndPathsJoinWithBackslashes) {
  TDirectory root;
  EXPECT_EQ(root.Name(), "\\");
  EXPECT_EQ(root.FullPath(), "\\");
  auto* docs = new TDirectory(&root);
  docs->SetName("docs");
  auto* file = new TFile(docs);
  file->SetName("a.txt");
  EXPECT_EQ(docs->FullPath(), "\\docs");
  EXPECT_EQ(file->FullPath(), "\\docs\\a.txt");
  EXPECT_EQ(file->Parent(), docs);
  EXPECT_EQ(docs->Parent(), &root);

  // Has no parent, so its path is its name alone and no directory will delete it.
  TFile lone;
  lone.SetName("x");
  EXPECT_EQ(lone.FullPath(), "x");
  EXPECT_EQ(lone.DateModified(), 0);
}

TEST(FileTree, EntriesNamedRightAfterCreationNeverCollide) {
  TDirectory root;
  // The constructor checks the name while it is still empty, and SetName does not check again, so
  // names differing only in case can stand side by side. Each entry must be named before the next
  // is created, or the next constructor throws.
  for (const char* name : {"Docs", "docs", "DOCS"}) (new TDirectory(&root))->SetName(name);
  for (const char* name : {"Read.me", "read.me"}) (new TFile(&root))->SetName(name);
  EXPECT_EQ(root.DirectoryCount(), 3);
  EXPECT_EQ(root.FileCount(), 2);
}

TEST(FileTree, AnEntryStillUnnamedBlocksTheNextOneOfItsKind) {
  TDirectory root;
  new TDirectory(&root);
  try {
    // The constructor throws before the entry is listed, so the new expression frees the memory
    // and the count below stays at 1.
    new TDirectory(&root);
    FAIL() << "no error";
  } catch (const EDuplicateDirectoryName& e) {
    EXPECT_EQ(e.Message(), "Direktorij već sadrži direktorij ''"_cp1250);
  }
  EXPECT_EQ(root.DirectoryCount(), 1);

  new TFile(&root);  // a file may still be unnamed beside the folder
  try {
    new TFile(&root);
    FAIL() << "no error";
  } catch (const EDuplicateFileName& e) {
    EXPECT_EQ(e.Message(), "Direktorij već sadrži datoteku ''"_cp1250);
  }
  EXPECT_EQ(root.FileCount(), 1);

  // Once named, the way is free again; an entry renamed back to empty, or a
  // destroyed unnamed one, is tracked too.
  root.File(0)->SetName("a");
  (new TFile(&root))->SetName("b");
  // Index 1 is "b", as entries keep the order of attaching. Emptying its name raises the unnamed
  // count to 1, which refuses the next file.
  root.File(1)->SetName("");
  EXPECT_THROW(new TFile(&root), EDuplicateFileName);
  delete root.File(1);
  (new TFile(&root))->SetName("c");
  // This is the sub-directory left unnamed since the start of the test; deleting it lowers the
  // count to 0, so another can be attached.
  delete root.Directory(0);
  new TDirectory(&root);
  EXPECT_EQ(root.FileCount(), 2);
  EXPECT_EQ(root.DirectoryCount(), 1);
}

TEST(FileTree, AddingANamedDuplicateIgnoresCaseAndLeavesTheListAlone) {
  TDirectory root;
  (new TDirectory(&root))->SetName("Čvor"_cp1250);
  (new TFile(&root))->SetName("Čvor"_cp1250);  // a file beside a folder of the same name
  // Declared after root, so it is destroyed first; if it were attached after all, it would leave
  // root's list before root deletes its entries.
  TDirectory other;
  other.SetName("čVOR"_cp1250);
  EXPECT_THROW(root.AddDirectory(&other), EDuplicateDirectoryName);
  TFile file;
  file.SetName("ČVOR"_cp1250);
  try {
    root.AddFile(&file);
    FAIL() << "no error";
  } catch (const EDuplicateFileName& e) {
    // The message quotes the name of the refused file, not the differently cased name already in
    // the list.
    EXPECT_EQ(e.Message(), "Direktorij već sadrži datoteku 'ČVOR'"_cp1250);
  }
  EXPECT_EQ(root.DirectoryCount(), 1);
  EXPECT_EQ(root.FileCount(), 1);
  EXPECT_EQ(other.Parent(), nullptr);
  EXPECT_EQ(file.Parent(), nullptr);
  root.AddDirectory(nullptr);
  root.AddFile(nullptr);
  EXPECT_TRUE(root.HasDirectory("čvor"_cp1250));
  // Only letter case is ignored: "č" and "c" remain different letters.
  EXPECT_FALSE(root.HasDirectory("cvor"));
}

TEST(FileTree, DestroyingAnEntryTakesItOutOfItsParent) {
  TDirectory root;
  auto* a = new TDirectory(&root);
  a->SetName("a");
  auto* b = new TDirectory(&root);
  b->SetName("b");
  auto* deep = new TDirectory(a);
  deep->SetName("deep");
  (new TFile(deep))->SetName("f");
  auto* f = new TFile(&root);
  f->SetName("f");

  delete a;
  // Deleting "a" also destroys "deep" and its file, and moves "b" from index 1 to 0. The ASSERT
  // stops the test before Directory(0) if the count is wrong.
  ASSERT_EQ(root.DirectoryCount(), 1);
  EXPECT_EQ(root.Directory(0), b);
  delete f;
  EXPECT_EQ(root.FileCount(), 0);
}

TEST(FileTree, ClearEmptiesBothListsAndKeepsTheDirectoryItself) {
  TDirectory root;
  auto* sub = new TDirectory(&root);
  sub->SetName("sub");
  sub->SetDateModified(1234.5);
  for (const char* name : {"x", "y"}) (new TFile(sub))->SetName(name);
  (new TDirectory(sub))->SetName("z");
  sub->Clear();
  EXPECT_EQ(sub->DirectoryCount(), 0);
  EXPECT_EQ(sub->FileCount(), 0);
  sub->Clear();
  EXPECT_EQ(sub->Name(), "sub");
  EXPECT_EQ(sub->DateModified(), 1234.5);
  EXPECT_EQ(sub->Parent(), &root);
  new TFile(sub);  // no stale unnamed count after a clear
  // Destroys sub together with its unnamed file, so the pointer must not be used after this.
  root.Clear();
  EXPECT_EQ(root.DirectoryCount(), 0);
  EXPECT_EQ(root.Name(), "\\");
}

TEST(FileTree, IndexOutsideTheListIsAListError) {
  TDirectory root;
  (new TDirectory(&root))->SetName("a");
  struct Case {
    bool directory;
    int32_t index;
    const char* message;
  };
  // Root holds one sub-directory and no files, so 1 is the first directory index past the end,
  // while for files 0 is already outside.
  for (const Case& c : {Case{true, 1, "List index out of bounds (1)"},
                        Case{true, -1, "List index out of bounds (-1)"},
                        Case{false, 0, "List index out of bounds (0)"}}) {
    try {
      if (c.directory)
        root.Directory(c.index);
      else
        root.File(c.index);
      ADD_FAILURE() << "no error for " << c.index;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

}  // namespace
}  // namespace zelmora
