// The resource catalog: the category tree, catalog loading on worker
// threads, the search and adding a resource to the download list.
#pragma once

#include <string>
#include <vector>

#include "catalog/catalog_parser.h"
#include "catalog/training_window.h"
#include "common/services.h"
#include "host/layout.h"

namespace catalog {

struct CategoryItem {
  const char* text;
  int level;
  bool bold;
  host::Art icon;
  const char* folder;  // CatalogFolder, nullptr for items that load nothing
};

// The fixed items of 树型框1, in pre-order.
const std::vector<CategoryItem>& CategoryTree();
// The CatalogFolder of a tree index, "" when the item names none.
std::string FolderOfTreeIndex(int index);

class Catalog {
 public:
  explicit Catalog(common::Services& services);
  // Threads started by StartLoadCatalog use this object: it must outlive them.
  ~Catalog();
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  // Binds the tree, the catalog list, the search button and box of MainWindow.
  void Bind(host::WindowDef& mainWindow);

  // Tree activation: acts on the tree's selected item.
  void ActivateTreeItem();
  void ShowDownloadPage();
  void ShowCatalogPage();
  // Starts LoadCatalog(folder) on a worker thread of its own.
  void StartLoadCatalog(const std::string& folder);
  // Worker thread: fetch the folder's catalog and fill 超级列表框1. A newer
  // load supersedes one still running.
  void LoadCatalog(const std::string& folder);
  // The search: of the catalog on view, or with 全部分类 ticked of every
  // category's (SearchAllCategories).
  void SearchCatalog();
  // Starts the search of every category's catalog on a worker thread; the
  // hits show in 超级列表框3 with their category as they are found.
  void SearchAllCategories();
  void AddToDownloadList();
  // Adds the activated hit of 超级列表框3, with its category's folder.
  void AddHitToDownloadList();

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace catalog
