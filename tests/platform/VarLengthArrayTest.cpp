#include "platform/foundation/VarLengthArray.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Strings = QVarLengthArray<std::string, 4>;

Strings strings(int count, char letter)
{
    Strings made;
    for (int i = 0; i < count; ++i)
        made.push_back(std::string(40, letter));
    return made;
}

// Targets and sources within and beyond their inline room: the target takes
// the source's elements, and (as the leak check of the sanitizer build
// proves) the heap block a grown target held is freed.
TEST(VarLengthArray, MoveAssignTakesTheSourceAndFreesTheTargetsBlock)
{
    for (const int targetCount : {2, 6}) {
        for (const int sourceCount : {0, 3, 9}) {
            SCOPED_TRACE(testing::Message() << targetCount << " <- " << sourceCount);
            Strings target = strings(targetCount, 't');
            plat::moveAssign(target, strings(sourceCount, 's'));
            ASSERT_EQ(target.size(), sourceCount);
            for (const std::string& element : target)
                EXPECT_EQ(element, std::string(40, 's'));
        }
    }
}

} // namespace
