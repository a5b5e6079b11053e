// The web page's conversion (bridge/web/page/conversion.js) against the instrument's own
// (tests/web/conversion_table.cpp) over one table of raw values with the ends of every range:
// the same single-precision angles, bit for bit. Run by CTest through node's test runner;
// KORVA_CONVERSION_TABLE names the C++ program.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

// The page's file is a browser module with a plain .js name, which a node before 20.19 would
// take for CommonJS; imported from its text, it is a module on every node.
const pageSource = readFileSync(new URL('../../bridge/web/page/conversion.js', import.meta.url), 'utf8');
const { convertFlightValues, rawFields } = await import(
  'data:text/javascript;charset=utf-8,' + encodeURIComponent(pageSource));

const tablePath = fileURLToPath(new URL('../data/web/conversion-table.txt', import.meta.url));
const program = process.env.KORVA_CONVERSION_TABLE;

test('the page turns every value of the table into the instrument\'s angles', () => {
  assert.ok(program, 'KORVA_CONVERSION_TABLE names the instrument\'s side');
  const rows = readFileSync(tablePath, 'utf8').split('\n').filter((line) => line.trim() && !line.startsWith('#'));
  const instrument = execFileSync(program, [tablePath], { encoding: 'utf8' }).trim().split('\n').map((l) => JSON.parse(l));
  assert.equal(instrument.length, rows.length);
  rows.forEach((row, i) => {
    const [heading, variation, vor1, vor2, adf1, adf2, n1, n2] = row.trim().split(/\s+/).map(Number);
    // The values come as the bridge sends them: numbers in a JSON message.
    const raw = rawFields(JSON.parse(JSON.stringify({ heading, variation, vor1, vor2, adf1, adf2 })));
    const page = convertFlightValues(raw, n1 === 1, n2 === 1);
    for (const angle of ['card', 'needle1', 'needle2']) {
      assert.ok(Object.is(page[angle], Math.fround(instrument[i][angle])),
        `${angle} for "${row}": page ${page[angle]}, instrument ${instrument[i][angle]}`);
    }
  });
});

test('values outside their fields are cut as a store into the field would cut them', () => {
  const cases = [
    [{ heading: 4294967296 + 5, variation: 32768, vor1: 65536 + 7, adf1: -32769 },
     { heading: 5, variation: -32768, vor1: 7, adf1: 32767 }],
    [{ heading: -1, variation: 'x', vor2: 1.9, adf2: null }, { heading: 4294967295, variation: 0, vor2: 1, adf2: 0 }],
  ];
  for (const [given, expected] of cases) {
    const raw = rawFields(given);
    for (const [field, value] of Object.entries(expected)) assert.equal(raw[field], value, `${field} of ${JSON.stringify(given)}`);
  }
});
