/*
 * Keeps one process-wide dialog provider in an atomic pointer. Each Ask function captures its
 * result by reference, runs the provider's dialog through runOnMain, and keeps its preset
 * cancelled answer when no provider is installed.
 */
#include "core/dialogs.h"

#include <atomic>

#include "core/run_on_main.h"

namespace kv {
namespace {
std::atomic<DialogProvider*> g_provider{nullptr};
}  // namespace

void setDialogProvider(DialogProvider* provider) { g_provider.store(provider); }
DialogProvider* dialogProvider() { return g_provider.load(); }

bool AskBrowseFolder(const BrowseFolderPrompt& prompt, QString& folder) {
  bool chosen = false;
  runOnMain([&] {
    if (auto* p = dialogProvider()) chosen = p->browseFolder(prompt, folder);
  });
  return chosen;
}

FileExistsAnswer AskFileExists(const FileExistsPrompt& prompt, QString& name) {
  // Closed is the answer returned when no provider is installed.
  FileExistsAnswer answer = FileExistsAnswer::Closed;
  runOnMain([&] {
    if (auto* p = dialogProvider()) answer = p->fileExists(prompt, name);
  });
  return answer;
}

bool AskRename(const RenamePrompt& prompt, QString& name) {
  bool ok = false;
  runOnMain([&] {
    if (auto* p = dialogProvider()) ok = p->renameDialog(prompt, name);
  });
  return ok;
}

}  // namespace kv
