// The settings file through the Windows private-profile functions.
#pragma once

#include "app/settings.h"

class PrivateProfileStore : public IProfileStore {
public:
    std::wstring Read(const std::wstring& path, const std::wstring& section,
                      const std::wstring& key) override;
    int Write(const std::wstring& path, const std::wstring& section, const std::wstring& key,
              const std::wstring& value) override;
};

// The process's current directory (a 260-character buffer, as the settings file expects).
std::wstring CurrentDirectory();
