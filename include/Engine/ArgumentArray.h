#pragma once

#include "Engine/Argument.h"

#include <string>
#include <string_view>
#include <vector>

namespace Orvane3D
{

class CBaseObject;
class CFunction;

// An ordered list of owned values. On the wire: a count byte, then each element's kind byte and payload.
class CArgumentArray : public CArgument
{
public:
    // The count is one byte: longer arrays cannot be written (and are refused, never cut).
    static constexpr size_t MAX_WIRE_COUNT = 255;

    CArgumentArray() : CArgument(ARGUMENT_ARRAY) {}
    explicit CArgumentArray(size_t uiReserve) : CArgumentArray() { m_Arguments.reserve(uiReserve); }
    CArgumentArray(const CArgumentArray&) = delete;
    CArgumentArray& operator=(const CArgumentArray&) = delete;
    ~CArgumentArray() override;

    bool Read(Stream* pStream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* pStream) const override;
    // Clones every element (one that cannot be cloned becomes undefined); keeps the context.
    CArgument* Clone() const override;

    void AddNull();
    void AddUndefined();
    void AddBoolean(bool bValue);
    void AddNumber(signed char value) { AddNumber(static_cast<int>(value)); }
    void AddNumber(unsigned char value) { AddNumber(static_cast<int>(value)); }
    void AddNumber(short value) { AddNumber(static_cast<int>(value)); }
    void AddNumber(unsigned short value) { AddNumber(static_cast<int>(value)); }
    void AddNumber(int value);
    // Stored as a 32-bit integer, as the module interface does.
    void AddNumber(unsigned int value) { AddNumber(static_cast<int>(value)); }
    void AddNumber(long value);
    // Stored as a 64-bit integer.
    void AddNumber(unsigned long value) { AddNumber(static_cast<long>(value)); }
    void AddNumber(long long value) { AddNumber(static_cast<long>(value)); }
    void AddNumber(unsigned long long value) { AddNumber(static_cast<long>(value)); }
    void AddNumber(float value);
    void AddNumber(double value);
    void AddString(const char* szText);
    void AddString(const char* pText, size_t length);
    void AddString(const std::string& strText) { AddString(strText.data(), strText.size()); }
    void AddBytes(const void* pData, size_t length);
    void AddVector2D(const CVector2D& value);
    void AddVector3D(const CVector3D& value);
    void AddMatrix4x4(const CMatrix4x4& value);
    // The object's own value (CreateArgument); a null object adds nil.
    void AddObject(CBaseObject* pObject);
    void AddFunction(CFunction* pFunction);
    // Appends a clone, or undefined when the value cannot be cloned (or is null).
    void Add(const CArgument* pValue);
    // Appends the value itself, taking over the caller's reference.
    void AddAndOwn(CArgument* pValue)
    {
        if (pValue != nullptr)
            m_Arguments.push_back(pValue);
    }
    // Removes the last value and hands its reference to the caller; null when empty. The storage stays.
    CArgument* DetachLast()
    {
        if (m_Arguments.empty())
            return nullptr;
        CArgument* pValue = m_Arguments.back();
        m_Arguments.pop_back();
        return pValue;
    }

    // Null past the end.
    CArgument* GetAt(size_t uiIndex) const { return uiIndex < m_Arguments.size() ? m_Arguments[uiIndex] : nullptr; }
    size_t GetArrayCount() const { return m_Arguments.size(); }
    const std::vector<CArgument*>& GetArguments() const { return m_Arguments; }
    // Reserves room for n values.
    void Resize(size_t uiCount) { m_Arguments.reserve(uiCount); }
    // Appends clones of every element to the target.
    void InsertTo(CArgumentArray* pTarget) const;
    void Clear();
    // Hands every element to the target (which callers pass empty) and leaves this array empty.
    void Move(CArgumentArray* pTarget);

private:
    bool ReadElement(Stream* pStream, unsigned int uiIndex, unsigned int uiCount);

    std::vector<CArgument*> m_Arguments;
};

} // namespace Orvane3D
