#include "workflow/unpacked_folder.h"

#include <algorithm>
#include <filesystem>

#include "system/regular_files.h"

FileSource folder_files(const std::string& dir) {
  return [dir](const std::string& name, Bytes& bytes) {
    std::string path = (std::filesystem::path(dir) / name).string();
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error)))
      return Refusal::because("is missing from the folder");
    return read_regular_file(path, MaxPictureFileBytes, "a picture file", bytes);
  };
}

FileNames folder_names(const std::string& dir) {
  FileNames names;
  std::error_code error;
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::directory_iterator(dir, error)) {
    std::error_code kind_error;
    if (!entry.is_directory(kind_error)) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

FileNames names_of(const MemoryFolder& folder) {
  FileNames names;
  for (const auto& file : folder) names.push_back(file.first);
  return names;
}

FileSink sink_into(MemoryFolder& folder) {
  return [&folder](const std::string& name, const Bytes& bytes) {
    folder[name] = bytes;
    return Refusal();
  };
}

FileSource source_of(const MemoryFolder& folder) {
  return [&folder](const std::string& name, Bytes& bytes) {
    auto found = folder.find(name);
    if (found == folder.end()) return Refusal::because("is missing from the folder");
    bytes = found->second;
    return Refusal();
  };
}

std::string pictures_difference(const Unpacked& folder, const EditFindings& findings) {
  std::vector<std::string> yielded;
  for (const EntryEdit& edit : findings.entries)
    yielded.insert(yielded.end(), edit.files.begin(), edit.files.end());
  const std::vector<std::string>& named = folder.manifest.pictures;
  // A folder unpacked with --png names NAME.PNG where the archive yields NAME.BMP.
  auto same_stem = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() && a.compare(0, a.size() - 4, b, 0, b.size() - 4) == 0;
  };
  auto differing =
      std::mismatch(yielded.begin(), yielded.end(), named.begin(), named.end(), same_stem);
  std::string manifest = (std::filesystem::path(folder.dir) / ManifestName).string();
  if (differing.first != yielded.end())
    return manifest + ": does not name " + *differing.first + ", which " + OriginalName + " yields";
  if (differing.second != named.end())
    return manifest + ": names " + *differing.second + ", which " + OriginalName +
           " does not yield";
  return "";
}

Refusal load_unpacked(const std::string& dir, Unpacked& folder) {
  folder.dir = dir;
  if (Refusal unfinished = unfinished_refusal(dir)) return unfinished;
  Bytes manifest;
  std::string manifest_path = (std::filesystem::path(dir) / ManifestName).string();
  std::string original_path = (std::filesystem::path(dir) / OriginalName).string();
  Refusal refused = read_regular_file(manifest_path, MaxManifestBytes, "a manifest", manifest);
  if (!refused)
    refused = read_manifest(std::string(manifest.begin(), manifest.end()), folder.manifest);
  if (refused) return Refusal::because(manifest_path + ": " + refused.why() + "; unpack makes one");
  refused = read_regular_file(original_path, MaxArchiveBytes, "an archive", folder.original);
  if (refused) return Refusal::because(original_path + ": " + refused.why());
  std::string difference = original_difference(view_of(folder.original), folder.manifest);
  if (!difference.empty()) return Refusal::because(original_path + ": " + difference);
  folder.name_part = picture_name_part(folder.manifest.name);
  return {};
}
