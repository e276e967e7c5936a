#include <QCoreApplication>

#include <gtest/gtest.h>

// Socket tests need an event loop; every core test program runs under one application object.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
