#pragma once

#include "Scripting/Definitions/ApiModel.h"

#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

namespace Orvane3D
{

// What the three editor definition writers share: the model they write, the type each argument kind and property
// kind maps to (every writer answers both), and the checks that keep outside names and texts from breaking the file.
class CDefinitionWriter
{
public:
    // How a language writes each type the masks and property kinds can name.
    struct STypeWords
    {
        const char* m_szBoolean;
        const char* m_szInteger;
        const char* m_szNumber;
        const char* m_szString;
        const char* m_szFunction;
        const char* m_szObject;  // an engine object or null
        const char* m_szNumbers; // an array of numbers, the other form of a vector argument
        const char* m_szArray;   // an array of anything
        const char* m_szAny;
        const char* m_szOr; // between the alternatives of a type
    };

    CDefinitionWriter(const SApiModel& model, const STypeWords& words) : m_Model(model), m_Words(words) {}
    virtual ~CDefinitionWriter() = default;

    // The whole file.
    virtual std::string Write() const = 0;
    // The type of a parameter of that mask character; the language's "any" when the mask says nothing more.
    std::string ParameterType(char cKind) const;
    // The type of a property of that value kind (an eArgumentType id).
    std::string PropertyType(unsigned char type) const;

    // Names the language can declare: an identifier that is not one of its reserved words.
    static bool IsDeclarable(const std::string& strName, std::initializer_list<const char*> reserved);
    // A name joined with "." whose every part is declarable.
    static bool IsDeclarablePath(const std::string& strPath, std::initializer_list<const char*> reserved);
    // The description's lines with control characters dropped, for the writer to put behind its comment marker.
    static std::vector<std::string> CommentLines(const std::string& strText);
    enum class EMember
    {
        Function,
        Property,
        Class,
        Namespace,
    };
    using VisibleMembers = std::unordered_map<std::string, EMember>;
    // Which member a script sees under each name of the namespace when several share it: each binding lets one kind
    // hide another, in the order given (weakest first).
    static VisibleMembers Visible(const SApiNamespace& space, std::initializer_list<EMember> weakestFirst);
    static bool IsVisible(const VisibleMembers& visible, const std::string& strName, EMember member)
    {
        auto it = visible.find(strName);
        return it != visible.end() && it->second == member;
    }
    // Every class of the tree, each after its base, for languages where a base must exist before its derived class.
    std::vector<const SApiClass*> ClassesBasesFirst() const;

protected:
    const SApiModel& m_Model;
    const STypeWords& m_Words;
};

} // namespace Orvane3D
