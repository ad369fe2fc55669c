// A second process for the single-instance tests:
//   velmar-single-instance-helper <folder> <bundle identifier> [arguments...]
// Prints "handedOver" when another instance took the arguments. As the first instance it prints
// "primary", then one "arg:" line per argument of the first hand-over it gets, and exits.
#include <cstdio>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "app/shell/single_instance.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <folder> <bundle identifier> [arguments...]\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const std::vector<std::string> arguments(argv + 3, argv + argc);
    velmar::SingleInstance instance(argv[1], argv[2]);
    try {
        const auto role = instance.start(arguments, [](std::vector<std::string> received) {
            for (const std::string& argument : received) std::printf("arg:%s\n", argument.c_str());
            std::fflush(stdout);
            QCoreApplication::quit();
        });
        if (role == velmar::SingleInstance::Role::handedOver) {
            std::printf("handedOver\n");
            return 0;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::printf("primary\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
