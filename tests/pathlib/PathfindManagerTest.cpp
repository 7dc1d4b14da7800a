// The path-finding manager's state as the core statics leave it before main.
#include <gtest/gtest.h>

#include "core/MemoryManager.h"
#include "core/MemoryStats.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/navmesh/NavMesh.h"

namespace {

TEST(PathfindManagerTest, StartsWithAnEmptyMeshUnderThePathTag) {
    PathLib::CNavMesh* mesh = PathLib::CPathfindManager::GetNavMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->vertexCount, 0);
    EXPECT_EQ(mesh->triangleCount, 0);
    EXPECT_EQ(mesh->tree, nullptr);
    EXPECT_EQ(mesh->graphCount, 0u);
    EXPECT_EQ(mesh->walkStamp, 1);
    EXPECT_TRUE(PathLib::CPathfindManager::GetNavigationName().IsEmpty());
    EXPECT_FALSE(PathLib::CPathfindManager::IsNavigationLoaded());
    g_memoryManager->FlushThreadStats();
    EXPECT_GE(g_memoryStats[2 * MEMTAG_PATH + 1].first.load(), CMemoryManager::BlockSize(mesh));
}

}  // namespace
