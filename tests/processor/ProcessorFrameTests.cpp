#include <processor/TovelProcessor.h>

#include <gtest/gtest.h>

TEST (ProcessorFrame, NewProcessorIdentity)
{
    TovelProcessor processor;
    EXPECT_EQ (processor.getName(), "Tovel");
}
