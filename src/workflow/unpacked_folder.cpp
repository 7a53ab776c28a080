/*
 * Reads an unpacked folder back and checks that it still belongs to its archive. Files are reached
 * through sources and sinks that take a name, backed by a folder on disk or by one held in memory,
 * so code using them need not know which it has. Loading goes from the unfinished mark to the
 * manifest and then to the archive copy, since each step relies on the one before.
 */
#include "workflow/unpacked_folder.h"

#include <algorithm>
#include <filesystem>

#include "system/find_archives.h"
#include "system/native_text.h"
#include "system/regular_files.h"

FileSource folder_files(const std::string& dir) {
  // dir is captured by value, so the source may outlive the caller's string.
  return [dir](const std::string& name, Bytes& bytes) {
    std::string path = joined_path(dir, name);
    std::error_code error;
    // Looks at the name itself, so a link that leads nowhere is not called missing;
    // read_regular_file gives the reason for it instead.
    if (!std::filesystem::exists(std::filesystem::symlink_status(native_path(path), error)))
      return Refusal::because("is missing from the folder");
    return read_regular_file(path, MaxPictureFileBytes, "a picture file", bytes);
  };
}

FileNames folder_names(const std::string& dir) {
  FileNames names;
  std::error_code error;
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::directory_iterator(native_path(dir), error)) {
    std::error_code kind_error;
    // Folders are left out. If the kind cannot be told, is_directory gives false and the name is
    // kept.
    if (!entry.is_directory(kind_error)) names.push_back(path_text(entry.path().filename()));
  }
  // A directory iterator promises no order; sorting makes the list the same on every run.
  std::sort(names.begin(), names.end());
  return names;
}

Refusal output_in_folder_refusal(const std::string& dir, const std::string& out,
                                 const std::string& command, const std::string& what) {
  if (Refusal refused = output_refusal(out)) return refused;
  namespace fs = std::filesystem;
  std::error_code error;
  // An output that does not exist yet cannot be one of the folder's files.
  if (!fs::exists(native_path(out), error)) return {};
  for (const fs::directory_entry& entry : fs::directory_iterator(native_path(dir), error)) {
    std::error_code same_error;
    // Compares the files themselves and not their names, so another spelling of the path or a link
    // to the same file is found too. An entry that cannot be compared counts as different.
    if (fs::equivalent(entry.path(), native_path(out), same_error)) {
      return Refusal::because("is " + path_text(entry.path().filename()) + " of the folder " + dir +
                              ", which " + command + " reads; " + what +
                              " takes a name of its own");
    }
  }
  return {};
}

FileNames names_of(const MemoryFolder& folder) {
  FileNames names;
  for (const auto& file : folder) names.push_back(file.first);
  return names;
}

// The sink holds a reference, so folder must outlive it. A name written twice keeps the later
// bytes.
FileSink sink_into(MemoryFolder& folder) {
  return [&folder](const std::string& name, const Bytes& bytes) {
    folder[name] = bytes;
    return Refusal();
  };
}

// Also by reference: the source sees files added to folder after it was made, and must not outlive
// it.
FileSource source_of(const MemoryFolder& folder) {
  return [&folder](const std::string& name, Bytes& bytes) {
    auto found = folder.find(name);
    if (found == folder.end()) return Refusal::because("is missing from the folder");
    bytes = found->second;
    return Refusal();
  };
}

// Tells one difference at most, a picture the manifest leaves out before one it names in excess;
// empty when the two agree.
std::string pictures_difference(const Unpacked& folder, const EditFindings& findings) {
  std::string manifest = joined_path(folder.dir, ManifestName);
  if (!findings.unnamed_picture.empty())
    return manifest + ": does not name " + findings.unnamed_picture + ", which " + OriginalName +
           " yields";
  if (!findings.unyielded_name.empty())
    return manifest + ": names " + findings.unyielded_name + ", which " + OriginalName +
           " does not yield";
  return "";
}

// On a refusal folder may be partly filled, so it is to be used only after success.
Refusal load_unpacked(const std::string& dir, Unpacked& folder) {
  folder.dir = dir;
  if (Refusal unfinished = unfinished_refusal(dir)) return unfinished;
  Bytes manifest;
  std::string manifest_path = joined_path(dir, ManifestName);
  std::string original_path = joined_path(dir, OriginalName);
  Refusal refused = read_regular_file(manifest_path, MaxManifestBytes, "a manifest", manifest);
  // Reading and parsing share one refused, so both failures get the manifest's path and the same
  // advice.
  if (!refused)
    refused = read_manifest(std::string(manifest.begin(), manifest.end()), folder.manifest);
  if (refused) return Refusal::because(manifest_path + ": " + refused.why() + "; unpack makes one");
  refused = read_regular_file(original_path, MaxArchiveBytes, "an archive", folder.original);
  if (refused) return Refusal::because(original_path + ": " + refused.why());
  // Needs the manifest's facts, so it comes after them. It stops a replaced or altered
  // original.CMP before its index is relied on.
  std::string difference = original_difference(view_of(folder.original), folder.manifest);
  if (!difference.empty()) return Refusal::because(original_path + ": " + difference);
  // The name part comes from the archive's name in the manifest, not from dir, so renaming the
  // folder does not change which picture names are expected.
  if (Refusal unnamed = picture_name_part(folder.manifest.name, folder.name_part))
    return Refusal::because(manifest_path + ": " + folder.manifest.name + ": " + unnamed.why());
  return {};
}
