import { describe, expect, it } from 'vitest';
import { model } from '../../../test/models';
import { editionTable, pickEdition } from '../../edition';
import { chooseSelection, filterModels } from '../selection';

const photo = pickEdition(editionTable, 'photo');
const full = pickEdition(editionTable, 'full');

describe('model selection after a new list', () => {
  const cases = [
    {
      name: 'a listed selection stays',
      current: 'b',
      models: [model('yolox_s'), model('b')],
      expected: 'b',
    },
    {
      name: 'else the default model with its files',
      current: null,
      models: [model('a'), model('yolox_s')],
      expected: 'yolox_s',
    },
    {
      name: 'a selection whose card is gone moves to the default',
      current: 'gone',
      models: [model('a'), model('yolox_s')],
      expected: 'yolox_s',
    },
    {
      name: 'default without files: the first model with files',
      current: null,
      models: [model('yolox_s', { files_ready: false }), model('a', { files_ready: false }), model('b')],
      expected: 'b',
    },
    {
      name: 'no model has its files: the first model',
      current: null,
      models: [model('a', { files_ready: false }), model('yolox_s', { files_ready: false })],
      expected: 'a',
    },
    { name: 'empty list: nothing', current: 'a', models: [], expected: null },
  ];
  it.each(cases)('$name', ({ current, models, expected }) => {
    expect(chooseSelection(current, models, photo)).toBe(expected);
  });

  it('keeps only the categories the edition offers, in reply order', () => {
    const list = [
      model('ocr_korean', { category: 'ocr' }),
      model('yolox_s'),
      model('resnet50', { category: 'classification' }),
    ];
    expect(filterModels(list, photo).map((m) => m.model_id)).toStrictEqual(['yolox_s']);
    expect(filterModels(list, full).map((m) => m.model_id)).toStrictEqual(['ocr_korean', 'yolox_s', 'resnet50']);
    expect(chooseSelection(null, filterModels(list, full), full)).toBe('ocr_korean');
  });
});
