/*
 * Checks that starting a resource whose server map is a single file creates vehicles and pickups
 * from the map's top-level entries, and that stopping the resource removes them. The fixture is
 * also a ResourceTree, which writes resource files under m_Root; the constructor mounts that root
 * so RefreshResources can find them. ExpectLoaded holds every expectation about the sample map. It
 * runs both for the XML text and for the same tree written as a binary chunk file, so both
 * encodings must load to the same elements.
 */
#include "Engine/ChunkFile.h"
#include "Engine/Context.h"
#include "Engine/ElementChunk.h"
#include "Engine/FileSystem.h"
#include "Engine/UnlimitedStream.h"
#include "Game/Elements/ServerPickup.h"
#include "Game/Elements/ServerVehicle.h"
#include "Game/GTAServer.h"
#include "support/ResourceTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane3D;

namespace
{
// A map file with a few of each kind of entry and what the loader must make of it.
constexpr const char* MAP = R"(<map>
    <vehicle model="400" posX="1.5" x="99" posY="2" z="3" angle="90"/>
    <Vehicle model="401" x="10" y="20" rotZ="180">
        <vehicle model="402" x="7"/>
    </Vehicle>
    <VEHICLE model="bad" posX="junk" angle="90" rotZ="0"/>
    <pickup model="1240" x="4" y="5" z="6"/>
    <PickUp/>
    <object model="1000" x="1"/>
</map>)";

// Base classes are built before the constructor body, so m_Root already exists when it is mounted.
class MapLoadTest : public ::testing::Test, public ResourceTree
{
protected:
    MapLoadTest() { m_Context.GetFileSystem()->Mount(m_Root.string()); }

    // Starts a resource whose one map file holds the bytes.
    CResource* StartWithMap(const std::string& strMap)
    {
        // The meta file declares one server map, world.map, holding the given bytes.
        AddResource("world", "<map src=\"world.map\" type=\"server\"/>", {{"world.map", strMap}});
        m_Server.GetResourceMgr().RefreshResources(false);
        CResource* pResource = m_Server.GetResourceMgr().FindResourceByName("world");
        // Null when the resource is not found or Start fails.
        return pResource != nullptr && pResource->Start() ? pResource : nullptr;
    }

    // Results follow ForEachElement's order; the tests index vehicles by their place in the map,
    // so they depend on that order.
    template <typename T> std::vector<T*> ElementsOf(int32_t iType)
    {
        std::vector<T*> elements;
        m_Server.GetGameManager().ForEachElement(
            [&](CNetObject* pElement)
            {
                if (pElement->GetType() == iType)
                    elements.push_back(dynamic_cast<T*>(pElement));
            });
        return elements;
    }

    void ExpectLoaded(CResource* pResource)
    {
        auto vehicles = ElementsOf<CServerVehicle>(ELEMENT_VEHICLE);
        // Tags match regardless of case (vehicle, Vehicle, VEHICLE), while the nested vehicle and
        // the object are skipped.
        ASSERT_EQ(vehicles.size(), 3u) << "nested entries and other tags are not loaded";
        const CServerVehicle& first = *vehicles[0];
        EXPECT_EQ(first.m_iModelIndex, 400);
        EXPECT_EQ(first.GetResource(), pResource);
        // "posX" wins over "x"; an axis named by neither stays 0.
        EXPECT_FLOAT_EQ(first.GetMatrix().m[3][0], 1.5f);
        EXPECT_FLOAT_EQ(first.GetMatrix().m[3][1], 2.0f);
        EXPECT_FLOAT_EQ(first.GetMatrix().m[3][2], 3.0f);
        // A heading of 90 degrees turns the right row to (0, 1, 0) and the forward row to (-1, 0, 0).
        const float expected[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
        for (int iRow = 0; iRow < 3; ++iRow)
        {
            for (int iColumn = 0; iColumn < 3; ++iColumn)
                EXPECT_NEAR(first.GetMatrix().m[iRow][iColumn], expected[iRow][iColumn], 1e-6) << iRow << iColumn;
        }
        // "rotZ" when there is no "angle".
        EXPECT_EQ(vehicles[1]->m_iModelIndex, 401);
        // rotZ of 180 gives cos 180 = -1 in the first cell.
        EXPECT_NEAR(vehicles[1]->GetMatrix().m[0][0], -1.0f, 1e-6);
        EXPECT_FLOAT_EQ(vehicles[1]->GetMatrix().m[3][1], 20.0f);
        // Values that do not parse are 0; "angle" wins over "rotZ".
        EXPECT_EQ(vehicles[2]->m_iModelIndex, 0);
        EXPECT_FLOAT_EQ(vehicles[2]->GetMatrix().m[3][0], 0.0f);
        // With angle 90 and rotZ 0 both given, the cell holds sin 90 = 1, so angle was used.
        EXPECT_NEAR(vehicles[2]->GetMatrix().m[0][1], 1.0f, 1e-6);

        auto pickups = ElementsOf<CServerPickup>(ELEMENT_PICKUP);
        // The PickUp with no attributes still makes a pickup, with model 0.
        ASSERT_EQ(pickups.size(), 2u);
        EXPECT_EQ(pickups[0]->m_iPickupModel, 1240);
        EXPECT_EQ(pickups[0]->m_vecPosition.z, 6.0f);
        EXPECT_EQ(pickups[0]->GetResource(), pResource);
        EXPECT_EQ(pickups[1]->m_iPickupModel, 0);
        // 3 vehicles plus 2 pickups; the object entry adds nothing.
        EXPECT_EQ(m_Server.GetGameManager().GetCount(), 5u);
    }

    Context m_Context;
    CGTAServer m_Server;
};

TEST_F(MapLoadTest, XmlMapPlacesVehiclesAndPickupsUntilTheResourceStops)
{
    CResource* pResource = StartWithMap(MAP);
    ASSERT_NE(pResource, nullptr);
    ExpectLoaded(pResource);
    ASSERT_TRUE(pResource->Stop(false, false));
    // Stopping the resource removes every element its map created.
    EXPECT_EQ(m_Server.GetGameManager().GetCount(), 0u);
}

TEST_F(MapLoadTest, BinaryChunkMapLoadsLikeItsXml)
{
    std::unique_ptr<CElementChunk> pTree = CElementChunk::LoadXml(MAP);
    ASSERT_NE(pTree, nullptr);
    Strong<CUnlimitedStream> pStream(new CUnlimitedStream());
    ASSERT_TRUE(CChunkFile::Write(pStream, *pTree, true));
    CResource* pResource = StartWithMap(
        std::string(reinterpret_cast<const char*>(pStream->GetData()), static_cast<size_t>(pStream->GetLength())));
    ASSERT_NE(pResource, nullptr);
    ExpectLoaded(pResource);
}

TEST_F(MapLoadTest, EmptyMapLoads)
{
    // A map with no entries still starts and creates nothing.
    EXPECT_NE(StartWithMap("<map/>"), nullptr);
    EXPECT_EQ(m_Server.GetGameManager().GetCount(), 0u);
}
} // namespace
