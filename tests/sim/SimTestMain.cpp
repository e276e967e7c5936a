#include <QCoreApplication>

#include <gtest/gtest.h>

// The simulators run on threads of their own with their own event loops; the application
// object is what Qt needs before any of them starts.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
