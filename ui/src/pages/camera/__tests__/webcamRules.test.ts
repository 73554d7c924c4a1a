import { describe, expect, it } from 'vitest';
import { nextRate, pickDevice, sendSize, startErrorText } from '../webcamRules';

describe('webcam rules', () => {
  it.each([
    [640, 480, false, 640, 480],
    [640, 480, true, 640, 480],
    [1920, 1080, false, 640, 360],
    [1920, 1080, true, 1280, 720],
    [1080, 1920, false, 360, 640],
  ])('sends a %i x %i frame (fine %s) at %i x %i', (w, h, fine, sw, sh) => {
    expect(sendSize(w, h, fine)).toStrictEqual({ width: sw, height: sh });
  });

  it('keeps the chosen camera, else the first labelled one that is not infrared', () => {
    const devices = [
      { deviceId: 'ir', label: 'Integrated IR Camera' },
      { deviceId: 'rgb', label: 'Integrated Camera' },
    ];
    expect(pickDevice(devices, null)).toBe('rgb');
    expect(pickDevice(devices, 'ir')).toBe('ir');
    expect(pickDevice(devices, 'gone')).toBe('rgb');
    expect(pickDevice([{ deviceId: 'a', label: '' }], null)).toBe('a');
    expect(pickDevice([], null)).toBeNull();
  });

  it('smooths the frame rate after the first reply', () => {
    expect(nextRate(null, 100)).toBe(10);
    expect(nextRate(10, 50)).toBeCloseTo(0.85 * 10 + 0.15 * 20);
  });

  it.each([
    ['NotAllowedError', '카메라 사용이 거부되었습니다. 시스템 설정에서 이 프로그램의 카메라 사용을 허용하세요.'],
    ['NotFoundError', '카메라를 찾지 못했습니다. 웹캠이 연결되어 있는지 확인하세요.'],
    ['NotReadableError', '다른 프로그램(화상회의 등)이 카메라를 쓰고 있습니다. 그 프로그램을 닫고 다시 시도하세요.'],
  ])('explains %s', (name, text) => {
    expect(startErrorText(Object.assign(new Error('x'), { name }))).toBe(text);
  });
});
