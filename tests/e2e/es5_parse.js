// Parses script files as ECMAScript 5 with acorn, read as GBK the way a
// browser reads the e-book's scripts:
//   node es5_parse.js ACORN_DIR FILE...
// Prints each file that does not parse; exits 1 when there is one.
"use strict";
const fs = require("fs");
const acorn = require(process.argv[2]);

const decoder = new TextDecoder("gb18030");
const files = process.argv.slice(3);
const failures = [];
for (const file of files) {
    try {
        acorn.parse(decoder.decode(fs.readFileSync(file)), { ecmaVersion: 5 });
    } catch (e) {
        failures.push(`${file}: ${e.message}`);
    }
}
console.log(`${files.length} scripts parsed as ECMAScript 5, ${failures.length} failed`);
for (const f of failures) console.log(f);
process.exit(failures.length ? 1 : 0);
