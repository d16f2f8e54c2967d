/// \file
/// vexilo-fake-provider --script FILE [--ca FILE]: runs the fake provider by hand. Prints one JSON line with
/// its endpoint (and writes its CA where --ca says), then one line per ended connection with what it saw.
/// Runs until killed. The script file is {"default": {...}, "connections": [{...}, ...]} with the keys of
/// ProviderScript::fromJson.
#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "FakeProvider.h"

namespace {

using nlohmann::json;

void printLine(const json& line) {
    std::cout << line.dump() << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const auto valueOf = [&](const QString& option) {
        const auto at = arguments.indexOf(option);
        return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : QString();
    };
    const QString scriptPath = valueOf("--script");
    if (scriptPath.isEmpty()) {
        std::cerr << "usage: vexilo-fake-provider --script FILE [--ca FILE]\n";
        return 2;
    }
    try {
        std::ifstream input(scriptPath.toStdString());
        const json script = json::parse(input);
        vexilo::testing::FakeProvider provider;
        provider.defaultScript() =
            vexilo::testing::ProviderScript::fromJson(script.value("default", json::object()));
        std::size_t index = 0;
        for (const auto& connection : script.value("connections", json::array())) {
            provider.script(index++, vexilo::testing::ProviderScript::fromJson(connection));
        }
        const QString caPath = valueOf("--ca");
        if (!caPath.isEmpty()) {
            QFile ca(caPath);
            if (!ca.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                ca.write(provider.authorityPem()) < 0) {
                std::cerr << "cannot write " << caPath.toStdString() << "\n";
                return 1;
            }
        }
        provider.onEnded([&provider](std::size_t connection) {
            json line = provider.connection(connection).summary();
            line["connection"] = connection;
            printLine(line);
        });
        printLine({{"endpoint", provider.origin().toString().toStdString()},
                   {"ca_pem", provider.authorityPem().toStdString()}});
        return application.exec();
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
