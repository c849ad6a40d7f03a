#pragma once
// Tests of loaders work in a directory of their own, where loose files are looked for.
#include <unistd.h>

#include <filesystem>
#include <string>

// A fresh directory that is the current one while the object lives: loaders read loose files.
class scratch_directory {
public:
    explicit scratch_directory(const std::string& name)
        : old_(std::filesystem::current_path()),
          dir_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
    }
    ~scratch_directory()
    {
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path old_, dir_;
};
