#include "workflow/unpacked_folder.h"

#include <algorithm>
#include <filesystem>

#include "system/regular_files.h"

FileSource folder_files(const std::string& dir) {
  return [dir](const std::string& name, Bytes& bytes) {
    std::string path = (std::filesystem::path(dir) / name).string();
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error)))
      return std::string("is missing from the folder");
    return read_regular_file(path, MaxPictureFileBytes, "a picture file", bytes);
  };
}

FileSink sink_into(MemoryFolder& folder) {
  return [&folder](const std::string& name, const Bytes& bytes) {
    folder[name] = bytes;
    return std::string();
  };
}

FileSource source_of(const MemoryFolder& folder) {
  return [&folder](const std::string& name, Bytes& bytes) {
    auto found = folder.find(name);
    if (found == folder.end()) return std::string("is missing from the folder");
    bytes = found->second;
    return std::string();
  };
}

std::string pictures_difference(const Unpacked& folder, const EditFindings& findings) {
  std::vector<std::string> yielded;
  for (const EntryEdit& edit : findings.entries)
    yielded.insert(yielded.end(), edit.files.begin(), edit.files.end());
  const std::vector<std::string>& named = folder.manifest.pictures;
  auto differing = std::mismatch(yielded.begin(), yielded.end(), named.begin(), named.end());
  std::string manifest = (std::filesystem::path(folder.dir) / ManifestName).string();
  if (differing.first != yielded.end())
    return manifest + ": does not name " + *differing.first + ", which " + OriginalName + " yields";
  if (differing.second != named.end())
    return manifest + ": names " + *differing.second + ", which " + OriginalName +
           " does not yield";
  return "";
}

bool load_unpacked(const std::string& dir, Unpacked& folder, std::string& why) {
  folder.dir = dir;
  Bytes manifest;
  std::string manifest_path = (std::filesystem::path(dir) / ManifestName).string();
  std::string original_path = (std::filesystem::path(dir) / OriginalName).string();
  why = read_regular_file(manifest_path, MaxManifestBytes, "a manifest", manifest);
  if (why.empty())
    why = read_manifest(std::string(manifest.begin(), manifest.end()), folder.manifest);
  if (!why.empty()) {
    why = manifest_path + ": " + why + "; unpack makes one";
    return false;
  }
  why = read_regular_file(original_path, MaxArchiveBytes, "an archive", folder.original);
  if (why.empty()) why = original_difference(view_of(folder.original), folder.manifest);
  if (!why.empty()) {
    why = original_path + ": " + why;
    return false;
  }
  folder.name_part = picture_name_part(folder.manifest.name);
  return true;
}
