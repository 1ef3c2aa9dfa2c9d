#pragma once

#include "ServerElement.h"

#include <type_traits>
#include <variant>

// An element with a position and a few values that its create record carries as they are (TFields): blips,
// pickups, markers and dummies.
template <typename TFields> class CServerPlacedElement : public CServerElement, public TFields
{
public:
    CServerPlacedElement(CGameElementManager* pManager, int32_t iType) : CServerElement(pManager, iType) {}

    bool SetPosition(const Orvane3D::CVector3D& vecPosition) override
    {
        this->m_vecPosition = vecPosition;
        return true;
    }
    bool GetPosition(Orvane3D::CVector3D& vecPosition) override
    {
        vecPosition = this->m_vecPosition;
        return true;
    }

protected:
    void ExchangeCreate(CreatePayload& payload, bool bToPayload) override
    {
        if constexpr (IsCreateLayout())
        {
            if (auto* pCreate = std::get_if<TFields>(&payload))
                ExchangePart(*this, *pCreate, bToPayload);
        }
    }

private:
    // A dummy's fields are no create layout: its position stays on the server.
    static constexpr bool IsCreateLayout() { return !std::is_same_v<TFields, SPlacement>; }
};
