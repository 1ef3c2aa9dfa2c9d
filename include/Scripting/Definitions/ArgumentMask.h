#pragma once

#include <string>
#include <vector>

namespace Orvane3D
{

// An argument mask read into its parts, so that every definition writer sees the same parameters: one kind character
// per parameter ("bifscxzv."), whether it may be left out, and whether further arguments of any kind may follow.
class CArgumentMask
{
public:
    struct SParameter
    {
        char m_cKind;
        bool m_bOptional;
    };

    CArgumentMask() = default;
    // A mask that ScriptFunction::IsValidMask refuses reads as "any arguments" rather than as a wrong signature.
    explicit CArgumentMask(const char* szMask);

    bool IsThisCall() const { return m_bThisCall; }
    bool HasVarArgs() const { return m_bVarArgs; }
    const std::vector<SParameter>& GetParameters() const { return m_Parameters; }

    // A name for the parameter at the index, from its kind ("text", "number", ...), numbered when the kind repeats.
    std::string ParameterName(size_t uiIndex) const;

private:
    bool m_bThisCall = false;
    bool m_bVarArgs = false;
    std::vector<SParameter> m_Parameters;
};

} // namespace Orvane3D
