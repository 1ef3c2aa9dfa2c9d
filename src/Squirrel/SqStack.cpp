#include "SqStack.h"

#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace Sq
{

namespace
{
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kReserve = 2u << 20; // instrumented frames are several times larger
#else
constexpr size_t kReserve = 256u << 10;
#endif

// Lowest address of this thread's stack (stacks grow down); 1 when unknown.
uintptr_t StackLow()
{
    static thread_local uintptr_t s_uLow = 0;
    if (s_uLow == 0)
    {
        s_uLow = 1;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0)
        {
            void* pAddr = nullptr;
            size_t uSize = 0;
            if (pthread_attr_getstack(&attr, &pAddr, &uSize) == 0 && pAddr)
            {
                s_uLow = reinterpret_cast<uintptr_t>(pAddr);
            }
            pthread_attr_destroy(&attr);
        }
    }
    return s_uLow;
}
} // namespace

bool StackNearlyFull()
{
    uintptr_t uLow = StackLow();
    auto uHere = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return uLow > 1 && uHere < uLow + kReserve;
}

} // namespace Sq
