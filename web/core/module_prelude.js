// Emscripten's start-up under Node names __dirname, which an ES module lacks. The core is a
// single file that reads nothing beside it, so the folder is never used.
var __dirname = '.';
