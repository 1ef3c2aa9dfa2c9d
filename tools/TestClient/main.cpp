/*
 * Turns the command-line arguments into bot options and hands them to a runner, whose result
 * becomes the process exit status.
 */
#include "TestClient/BotRunner.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string strError;
    auto options = Orvane3D::CBotRunner::ParseArguments(arguments, strError);
    if (!options)
    {
        std::cerr << "TestClient: " << strError << "\n\n" << Orvane3D::CBotRunner::GetUsage();
        // Status 2 is what the usage text promises for bad arguments; 0 and 1 come from Run.
        return 2;
    }
    if (options->m_bHelp)
    {
        std::cout << Orvane3D::CBotRunner::GetUsage();
        return 0;
    }
    Orvane3D::CBotRunner runner(std::move(*options));
    return runner.Run(std::cout);
}
