#pragma once

#include <exception>
#include <optional>
#include <string>

namespace Orvane3D
{
// The engine's exception: where it was raised, an optional code and optional extra information.
class XException : public std::exception
{
public:
    XException(const char* szFile, const char* szFunction, int iLine, std::string strInformation = {},
               std::optional<int> code = std::nullopt);

    const char* what() const noexcept override { return m_strWhat.c_str(); }
    const std::string& GetFile() const { return m_strFile; }
    const std::string& GetFunction() const { return m_strFunction; }
    int GetLine() const { return m_iLine; }
    const std::string& GetInformation() const { return m_strInformation; }
    // True with the code when the exception carries one.
    virtual bool GetCode(int& iCode) const;

private:
    std::string m_strFile;
    std::string m_strFunction;
    int m_iLine;
    std::string m_strInformation;
    std::optional<int> m_Code;
    std::string m_strWhat;
};
} // namespace Orvane3D
