#include "main/launcher.h"

int main(int argc, char** argv) { return quenzo::launch(argc, argv); }
