/*
 * Starts the program by handing its arguments to modMain::Main and returning its exit code.
 */
#include "player/window/modMain.hpp"

int main(int argc, char** argv) { return lyrabox::modMain::Main(argc, argv); }
