// A simulated tracker for trying the program by hand: prints its port, then
// reads lines from standard input: "press x y z", "pos x y z", "raw TEXT",
// "silent", "answer", "late MS", "log", "quit".
#include "lumoTrackerSimulator.h"

#include <cstdio>
#include <iostream>
#include <sstream>

int main()
{
    lumoTrackerSimulator sim;
    std::cout << sim.portPath() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        glm::vec3 p(0.0f);
        if (word == "press" && (in >> p.x >> p.y >> p.z))
            sim.press(p);
        else if (word == "pos" && (in >> p.x >> p.y >> p.z))
            sim.setPosition(p);
        else if (word == "raw")
            sim.writeRaw(line.substr(4) + "\r\n");
        else if (word == "silent")
            sim.setMode(lumoTrackerSimulator::Mode::Silent);
        else if (word == "answer")
            sim.setMode(lumoTrackerSimulator::Mode::Answering);
        else if (int ms = 0; word == "late" && (in >> ms)) {
            sim.setLateMs(ms);
            sim.setMode(lumoTrackerSimulator::Mode::Late);
        } else if (word == "log")
            std::cout << sim.received() << std::endl;
        else if (word == "quit")
            break;
    }
    return 0;
}
